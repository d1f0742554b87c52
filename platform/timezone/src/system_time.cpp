/*
 * Converts between SYSTEMTIME fields and FILETIME tick counts. Every path goes through ticks_of or
 * system_time_of, which count days from 1601-01-01 with civil_days.h and add the time of day. The
 * public functions check their pointers and ranges, build the result in a local SYSTEMTIME, and
 * write *out only on success.
 */
#include "platform/system_time.h"

#include "civil_days.h"
#include "system_time_ticks.h"

namespace lumero::platform {

namespace detail {

bool valid_system_time(const SYSTEMTIME& t) noexcept {
  // wDayOfWeek is not checked. days_in_month rejects February 29 outside leap years.
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= days_in_month(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

std::int64_t ticks_of(const SYSTEMTIME& t) noexcept {
  // The 1601 day number is subtracted so that 1601-01-01 00:00 gives 0 ticks.
  const std::int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay) - days_from_civil(1601, 1, 1);
  const std::int64_t seconds = days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  // One millisecond is 10000 ticks of 100 ns.
  return seconds * kTicksPerSecond + std::int64_t{t.wMilliseconds} * 10000;
}

bool system_time_of(std::int64_t ticks, SYSTEMTIME* out) noexcept {
  // Negative ticks are instants before 1601.
  if (ticks < 0) return false;
  const std::int64_t seconds = ticks / kTicksPerSecond;
  // ticks is never negative here, so truncating division acts as floor.
  const std::int64_t days = seconds / 86400 + days_from_civil(1601, 1, 1);
  const std::int64_t second_of_day = seconds % 86400;
  const civil_date date = civil_from_days(days);
  if (date.year > 30827) return false;
  out->wYear = static_cast<std::uint16_t>(date.year);
  out->wMonth = static_cast<std::uint16_t>(date.month);
  out->wDay = static_cast<std::uint16_t>(date.day);
  out->wDayOfWeek = static_cast<std::uint16_t>(weekday_from_days(days));
  out->wHour = static_cast<std::uint16_t>(second_of_day / 3600);
  out->wMinute = static_cast<std::uint16_t>(second_of_day / 60 % 60);
  out->wSecond = static_cast<std::uint16_t>(second_of_day % 60);
  out->wMilliseconds = static_cast<std::uint16_t>(ticks % kTicksPerSecond / 10000);
  return true;
}

}  // namespace detail

bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out) noexcept {
  if (time == nullptr || out == nullptr || !detail::valid_system_time(*time)) return false;
  const auto ticks = static_cast<std::uint64_t>(detail::ticks_of(*time));
  out->dwLowDateTime = static_cast<std::uint32_t>(ticks);
  out->dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
  return true;
}

bool FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) noexcept {
  if (time == nullptr || out == nullptr) return false;
  const std::uint64_t ticks = (std::uint64_t{time->dwHighDateTime} << 32) | time->dwLowDateTime;
  // Counts of 2^63 or more would turn negative as int64.
  if (ticks >= (std::uint64_t{1} << 63)) return false;
  SYSTEMTIME result{};
  if (!detail::system_time_of(static_cast<std::int64_t>(ticks), &result)) return false;
  *out = result;
  return true;
}

FILETIME UnixTimeToFileTime(std::int64_t seconds) noexcept {
  // For example, seconds = 0 gives kUnixEpochTicks, and seconds = -11644473600 gives 0.
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kUnixEpochTicks);
  return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

bool UnixTimeToSystemTime(std::int64_t seconds, SYSTEMTIME* out) noexcept {
  if (out == nullptr) return false;
  // Seconds before 1601 give negative ticks, and system_time_of then returns false.
  const std::int64_t ticks = seconds * kTicksPerSecond + kUnixEpochTicks;
  SYSTEMTIME result{};
  if (!detail::system_time_of(ticks, &result)) return false;
  *out = result;
  return true;
}

}  // namespace lumero::platform
