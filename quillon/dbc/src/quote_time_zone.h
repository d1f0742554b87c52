#pragma once
// The zone in which quotes without a calendar time are shown: Moscow time,
// looked up once by its key name, then by its zone number, else UTC.

#include "platform/time_zone_database.h"

namespace quillon::dbc {

inline constexpr const char* kQuoteZoneName = "Russian Standard Time";
inline constexpr unsigned kQuoteZoneIndex = 145;

lumero::platform::TIME_ZONE_INFORMATION ReadQuoteTimeZone(
    const lumero::platform::time_zone_database& database = lumero::platform::time_zone_database::system());

}  // namespace quillon::dbc
