/*
 * Converts between UTC and a zone's wall-clock time. Both directions use the given zone or else
 * the computer's zone, and reject invalid fields and rules. For a zone with daylight saving, they
 * place the year's two transitions on the same time line as the input and choose the daylight or
 * standard bias by whether the input falls between them. The result is the input's ticks shifted
 * by the total bias in minutes, turned back into fields by system_time_of.
 */
#include "civil_days.h"
#include "platform/time_zone.h"
#include "system_time_ticks.h"

namespace lumero::platform {

namespace {

constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;

// Only DaylightDate decides this; StandardDate is not examined.
bool has_daylight_saving(const TIME_ZONE_INFORMATION& zone) noexcept { return zone.DaylightDate.wMonth != 0; }

bool valid_rule(const SYSTEMTIME& rule) noexcept {
  if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wHour >= 24 || rule.wMinute >= 60 || rule.wSecond >= 60 ||
      rule.wMilliseconds >= 1000)
    return false;
  // In the weekday form, wDay is the week 1..5 and wDayOfWeek is 0..6. With a year, wDay is a day
  // of the month up to 31; transition_in_year clamps it to the month's length.
  if (rule.wYear == 0) return rule.wDay >= 1 && rule.wDay <= 5 && rule.wDayOfWeek <= 6;
  return rule.wDay >= 1 && rule.wDay <= 31;
}

bool valid_zone(const TIME_ZONE_INFORMATION& zone) noexcept {
  // A zone without daylight saving has its rules left unchecked.
  if (!has_daylight_saving(zone)) return true;
  return valid_rule(zone.DaylightDate) && valid_rule(zone.StandardDate);
}

// The wall-clock instant, in ticks, at which a transition rule fires in a year.
std::int64_t transition_in_year(const SYSTEMTIME& rule, int year) noexcept {
  const int month_length = detail::days_in_month(year, rule.wMonth);
  int day;
  if (rule.wYear == 0) {
    const int first_weekday = detail::weekday_from_days(detail::days_from_civil(year, rule.wMonth, 1));
    // This finds the first matching weekday, then adds whole weeks. For example, the last Sunday
    // of October 2024: October 1 is a Tuesday (2), (0 - 2 + 7) % 7 = 5, and day 6 + 28 = 34 steps
    // back to 27.
    day = 1 + (rule.wDayOfWeek - first_weekday + 7) % 7 + (rule.wDay - 1) * 7;
    while (day > month_length) day -= 7;
  } else {
    // For example, day 31 in April becomes 30.
    day = rule.wDay > month_length ? month_length : rule.wDay;
  }
  SYSTEMTIME at{};
  at.wYear = static_cast<std::uint16_t>(year);
  at.wMonth = rule.wMonth;
  at.wDay = static_cast<std::uint16_t>(day);
  at.wHour = rule.wHour;
  at.wMinute = rule.wMinute;
  at.wSecond = rule.wSecond;
  at.wMilliseconds = rule.wMilliseconds;
  return detail::ticks_of(at);
}

bool in_daylight_period(std::int64_t t, std::int64_t start, std::int64_t end) noexcept {
  // A start after the end is a southern-hemisphere year: daylight time spans New Year.
  return start < end ? (t >= start && t < end) : (t >= start || t < end);
}

int year_of(std::int64_t ticks) noexcept {
  SYSTEMTIME t{};
  // Negative ticks are clamped to 0, which gives 1601.
  detail::system_time_of(ticks < 0 ? 0 : ticks, &t);
  return t.wYear;
}

const TIME_ZONE_INFORMATION* zone_or_local(const TIME_ZONE_INFORMATION* zone, TIME_ZONE_INFORMATION* local) noexcept {
  if (zone != nullptr) return zone;
  // This cannot fail, because local is never null.
  GetTimeZoneInformation(local);
  return local;
}

}  // namespace

bool SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* out) noexcept {
  if (utc == nullptr || out == nullptr || !detail::valid_system_time(*utc)) return false;
  TIME_ZONE_INFORMATION local_zone{};
  const TIME_ZONE_INFORMATION& z = *zone_or_local(zone, &local_zone);
  if (!valid_zone(z)) return false;

  const std::int64_t t = detail::ticks_of(*utc);
  std::int64_t bias = z.Bias;
  if (has_daylight_saving(z)) {
    // The year is judged on the standard wall clock. For example, Bias -180 reads t as t + 3 h.
    const int year = year_of(t - z.Bias * kTicksPerMinute);
    // Each rule is read on the wall clock that is in force just before it fires.
    const std::int64_t start =
        transition_in_year(z.DaylightDate, year) + (z.Bias + z.StandardBias) * kTicksPerMinute;
    const std::int64_t end =
        transition_in_year(z.StandardDate, year) + (z.Bias + z.DaylightBias) * kTicksPerMinute;
    bias += in_daylight_period(t, start, end) ? z.DaylightBias : z.StandardBias;
  }
  // Local time is UTC - bias. For example, with Bias 0 and DaylightBias -60, 12:00 UTC becomes
  // 13:00.
  return detail::system_time_of(t - bias * kTicksPerMinute, out);
}

bool TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* out) noexcept {
  if (local == nullptr || out == nullptr || !detail::valid_system_time(*local)) return false;
  TIME_ZONE_INFORMATION local_zone{};
  const TIME_ZONE_INFORMATION& z = *zone_or_local(zone, &local_zone);
  if (!valid_zone(z)) return false;

  const std::int64_t t = detail::ticks_of(*local);
  std::int64_t bias = z.Bias;
  if (has_daylight_saving(z)) {
    const int year = local->wYear;
    const std::int64_t start = transition_in_year(z.DaylightDate, year);
    const std::int64_t end = transition_in_year(z.StandardDate, year);
    // The inputs are compared with both rules as raw wall-clock values. With the GMT key, a
    // skipped 01:30 in March is at or after start, and a repeated 01:30 in October is before end,
    // so both count as daylight time.
    bias += in_daylight_period(t, start, end) ? z.DaylightBias : z.StandardBias;
  }
  // For example, 13:00 in daylight time with bias -60 gives 12:00 UTC.
  return detail::system_time_of(t + bias * kTicksPerMinute, out);
}

}  // namespace lumero::platform
