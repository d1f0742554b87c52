/*
 * Looks zone records up in the platform's zone database by name or by index and converts a
 * wall-clock time from one zone to another through UTC.
 */
#include "logic/system/time_zones.h"

#include <cstdint>

#include "platform/time_zone_database.h"

namespace lumero {

bool GetTimeZoneByName(const char* keyName, TIME_ZONE_INFORMATION* zone) {
  if (keyName == nullptr || zone == nullptr) return false;
  const platform::time_zone_key* key = platform::time_zone_database::system().find_by_name(keyName);
  if (key == nullptr) return false;
  platform::ReadTimeZoneKey(*key, zone);
  return true;
}

bool GetTimeZoneByIndex(int index, TIME_ZONE_INFORMATION* zone) {
  if (zone == nullptr) return false;
  const platform::time_zone_key* key =
      platform::time_zone_database::system().find_by_index(static_cast<std::uint32_t>(index));
  if (key == nullptr) return false;
  platform::ReadTimeZoneKey(*key, zone);
  return true;
}

bool ConvertTimeZone(const SYSTEMTIME* in, const TIME_ZONE_INFORMATION* from, SYSTEMTIME* out,
                     const TIME_ZONE_INFORMATION* to) {
  SYSTEMTIME utc{};
  // The time is first taken to UTC in zone from, then to wall-clock time in zone to; if the first
  // step fails, out is not written.
  if (!platform::TzSpecificLocalTimeToSystemTime(from, in, &utc)) return false;
  return platform::SystemTimeToTzSpecificLocalTime(to, &utc, out);
}

}  // namespace lumero
