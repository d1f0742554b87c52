#pragma once
// Calendar values and zone records shared by the zone tests.

#include "platform/time_zone_database.h"

namespace lumero::platform::test {

inline SYSTEMTIME at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<std::uint16_t>(y);
  t.wMonth = static_cast<std::uint16_t>(mo);
  t.wDay = static_cast<std::uint16_t>(d);
  t.wHour = static_cast<std::uint16_t>(h);
  t.wMinute = static_cast<std::uint16_t>(mi);
  t.wSecond = static_cast<std::uint16_t>(s);
  t.wMilliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

inline bool same_instant(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

inline TIME_ZONE_INFORMATION system_zone(const char* name) {
  TIME_ZONE_INFORMATION zone{};
  ReadTimeZoneKey(*time_zone_database::system().find_by_name(name), &zone);
  return zone;
}

// Sydney's rule: daylight time from the first Sunday of October 02:00 to the
// first Sunday of April 03:00, spanning New Year.
inline TIME_ZONE_INFORMATION southern_zone() {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = -600;
  zone.DaylightBias = -60;
  zone.DaylightDate = SYSTEMTIME{0, 10, 0, 1, 2, 0, 0, 0};
  zone.StandardDate = SYSTEMTIME{0, 4, 0, 1, 3, 0, 0, 0};
  return zone;
}

}  // namespace lumero::platform::test

#include <ostream>
namespace lumero::platform {
inline std::ostream& operator<<(std::ostream& os, const SYSTEMTIME& t) {
  return os << t.wYear << '-' << t.wMonth << '-' << t.wDay << ' ' << t.wHour << ':' << t.wMinute << ':' << t.wSecond
            << '.' << t.wMilliseconds << " (dow " << t.wDayOfWeek << ')';
}
}  // namespace lumero::platform
