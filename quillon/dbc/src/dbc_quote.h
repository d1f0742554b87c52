#pragma once
// A host's quote record as the quote frame shows it.

#include <cstdint>

#include "dbc_frames.h"
#include "platform/time_zone.h"
#include "quillon/dbc_feeder.h"

namespace quillon::dbc {

// price x 10000, rounded to the nearest integer and held within the field's
// range (negative prices give 0, NaN gives 0).
std::uint32_t scaled_price(float price);

// The symbol up to its terminator (127 characters at most), the scaled prices,
// the volume, and the record's calendar time, or its Unix time shown in the
// quote zone when the record carries none.
quote_fields quote_fields_of(const DBCQuoteRec& quote, const lumero::platform::TIME_ZONE_INFORMATION& quote_zone);

}  // namespace quillon::dbc
