#pragma once
// Zone records in the Windows layout and the conversions between UTC and a
// zone's wall-clock time, with Windows' rules: a record carries one rule for
// every year, biases are minutes with UTC = local time + bias (+ the standard
// or daylight bias), and transition dates are "n-th weekday of a month" rules
// (wYear 0, wDay 1..5 where 5 is the last such weekday, wDayOfWeek 0 = Sunday)
// or, with wYear set, a fixed month and day. DaylightDate is given in standard
// wall-clock time, StandardDate in daylight wall-clock time. A record whose
// DaylightDate month is 0 has no daylight saving.

#include <cstdint>

#include "platform/system_time.h"

namespace lumero::platform {

struct TIME_ZONE_INFORMATION {
  std::int32_t Bias;
  wchar_t StandardName[32];
  SYSTEMTIME StandardDate;
  std::int32_t StandardBias;
  wchar_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  std::int32_t DaylightBias;
};

// UTC to wall-clock time of the zone (the computer's zone when zone is null).
// False for a null time, an invalid time or an invalid rule; out is then untouched.
bool SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* out) noexcept;

// Wall-clock time of the zone to UTC. A time in the hour skipped when daylight
// saving starts counts as daylight time; a time in the hour repeated when it
// ends also counts as daylight time (its first occurrence).
bool TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* out) noexcept;

// The computer's zone: the one injected for tests, else the C library's zone
// (TZ) as a record for the current year. False only for a null argument.
bool GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) noexcept;

// The C library's zone as a record: the offsets and the two transitions it
// makes in the given year. A year without exactly one change into daylight
// time and one out of it gives a record without daylight saving, whose bias is
// the offset in force at the year's middle.
TIME_ZONE_INFORMATION TimeZoneFromCLibrary(int year);

namespace testing {
// Replaces the computer's zone for GetTimeZoneInformation; null goes back to
// the C library's zone. Not synchronized: call it before other threads look.
void set_local_time_zone(const TIME_ZONE_INFORMATION* zone) noexcept;
}  // namespace testing

}  // namespace lumero::platform
