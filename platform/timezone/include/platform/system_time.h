#pragma once
// Calendar and file times in the Windows layout. A SYSTEMTIME holds calendar
// fields without a zone; a FILETIME counts 100-nanosecond ticks since
// 1601-01-01 00:00. The conversions refuse fields out of range, as Windows does.

#include <cstdint>

namespace lumero::platform {

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;      // 1..12
  std::uint16_t wDayOfWeek;  // 0 = Sunday; ignored on input
  std::uint16_t wDay;        // 1..31
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

// Ticks from 1601-01-01 to 1970-01-01.
inline constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
inline constexpr std::int64_t kTicksPerSecond = 10000000;

// False for a null argument or a field out of range (years 1601..30827).
bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out) noexcept;
// False for a null argument or a tick count of 2^63 or more. Fills wDayOfWeek.
bool FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) noexcept;

// (seconds + 11644473600) x 10000000, for Unix seconds.
FILETIME UnixTimeToFileTime(std::int64_t seconds) noexcept;
// The UTC calendar fields of Unix seconds; false before 1601.
bool UnixTimeToSystemTime(std::int64_t seconds, SYSTEMTIME* out) noexcept;

}  // namespace lumero::platform
