/*
 * Reads the quote time zone from the zone database, trying the key name, then the zone number,
 * then UTC, and returns the zone it read.
 */
#include "quote_time_zone.h"

namespace quillon::dbc {

using lumero::platform::TIME_ZONE_INFORMATION;
using lumero::platform::time_zone_key;

TIME_ZONE_INFORMATION ReadQuoteTimeZone(const lumero::platform::time_zone_database& database) {
  const time_zone_key* key = database.find_by_name(kQuoteZoneName);
  if (key == nullptr) key = database.find_by_index(kQuoteZoneIndex);
  if (key == nullptr) key = database.find_by_name("UTC");
  TIME_ZONE_INFORMATION zone{};  // all zero is UTC without daylight saving
  // When every lookup fails, key stays null and the zero-initialized zone is returned unread.
  if (key != nullptr) lumero::platform::ReadTimeZoneKey(*key, &zone);
  return zone;
}

}  // namespace quillon::dbc
