#pragma once
// A host's quote record as the quote frame shows it.

#include <cstdint>
#include <optional>

#include "dbc_frames.h"
#include "platform/time_zone.h"
#include "quillon/dbc_feeder.h"

namespace quillon::dbc {

// price x 10000 rounded to the nearest integer, where the wire's unsigned
// field carries the price as it is: nullopt for a price that is no number,
// below 0 or past 429496.7295, and for one other than 0 that would read as 0.
std::optional<std::uint32_t> scaled_price(float price);

// The symbol up to its terminator (127 characters at most), the scaled prices,
// the volume, and the record's calendar time, or its Unix time shown in the
// quote zone when the record carries none. nullopt when a price cannot be
// carried: a client is sent no price the host did not give.
std::optional<quote_fields> quote_fields_of(const DBCQuoteRec& quote,
                                            const lumero::platform::TIME_ZONE_INFORMATION& quote_zone);

}  // namespace quillon::dbc
