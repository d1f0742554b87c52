/*
 * Converts between proleptic Gregorian dates and day numbers counted from 1970-01-01, and gives
 * the weekday of a day number. days_from_civil moves the start of the year to March so that a leap
 * day falls last, then counts whole 400-year eras of 146097 days plus the day within the era.
 * civil_from_days undoes the same steps in reverse order. The static_asserts check known dates at
 * compile time, so a change that breaks the arithmetic fails the build.
 */
#pragma once
// Proleptic Gregorian calendar arithmetic on day numbers counted from 1970-01-01.

#include <cstdint>

namespace lumero::platform::detail {

constexpr bool is_leap_year(std::int64_t y) noexcept {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int days_in_month(std::int64_t y, int m) noexcept {
  constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12, because it indexes the table as m - 1.
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// Day number of a date; counts in 400-year eras of 146097 days.
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) noexcept {
  // January and February count as months 11 and 12 of the year before, so February 29 is the last
  // day of the shifted year and needs no special case.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // This counts days from March 1: m = 3 gives (0 + 2) / 5 = 0, and m = 1 gives (153 * 10 + 2) / 5
  // = 306.
  const std::int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct civil_date {
  std::int64_t year;
  int month;
  int day;
};

constexpr civil_date civil_from_days(std::int64_t z) noexcept {
  // days_from_civil(0, 3, 1) is -719468, so after this step day 0 is 0000-03-01, the start of an
  // era.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const int d = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// 0 = Sunday; 1970-01-01 was a Thursday.
constexpr int weekday_from_days(std::int64_t z) noexcept {
  // C++ % truncates toward zero, so negative days need the second form. For example, z = -5 gives
  // 0 + 6 = 6 (Saturday), and z = -11 gives -6 + 6 = 0 (Sunday).
  return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11017);
static_assert(civil_from_days(11017).year == 2000 && civil_from_days(11017).month == 3);
static_assert(weekday_from_days(0) == 4 && weekday_from_days(-1) == 3 && weekday_from_days(3) == 0);

}  // namespace lumero::platform::detail
