/*
 * Checks conversions between calendar times, FILETIME tick counts and Unix seconds against fixed
 * values in both directions, and that out-of-range calendar fields and tick counts are refused.
 * Ticks are counted in units of 100 nanoseconds from 1601-01-01, ten million per second.
 */
#include <gtest/gtest.h>

#include "platform/system_time.h"
#include "zone_records.h"

namespace lumero::platform {
namespace {

using test::at;

// Joins the two 32-bit halves of a FILETIME into one 64-bit count.
std::uint64_t ticks(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

TEST(SystemTime, KnownInstantsConvertBothWays) {
  struct Case {
    SYSTEMTIME time;
    std::uint64_t ticks;
    int weekday;
  } cases[] = {
      {at(1601, 1, 1), 0, 1},
      {at(1970, 1, 1), 116444736000000000ull, 4},
      {at(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull, 2},
      {at(2024, 3, 31, 1, 0, 0), 133563204000000000ull, 0},
  };
  for (const Case& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft)) << c.time;
    EXPECT_EQ(ticks(ft), c.ticks) << c.time;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_TRUE(test::same_instant(back, c.time)) << back;
    EXPECT_EQ(back.wDayOfWeek, c.weekday) << c.time;
  }
}

TEST(SystemTime, FieldsOutOfRangeAreRefused) {
  // Each time has exactly one bad field: 2023 is not a leap year, April has 30 days, and a year
  // before 1601 precedes tick 0.
  const SYSTEMTIME bad[] = {at(2023, 2, 29), at(2024, 13, 1), at(2024, 0, 1),  at(2024, 4, 31),
                            at(2024, 1, 0),  at(2024, 1, 1, 24), at(2024, 1, 1, 0, 60), at(1600, 12, 31),
                            at(2024, 1, 1, 0, 0, 0, 1000)};
  for (const SYSTEMTIME& t : bad) {
    // Preset to 7 so the check below can see that a refused conversion leaves the output
    // untouched.
    FILETIME ft{7, 7};
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t;
    EXPECT_EQ(ft.dwLowDateTime, 7u);
  }
  // A count with the top bit of its 64 bits set is refused.
  const FILETIME too_late{0, 0x80000000u};
  SYSTEMTIME out{};
  EXPECT_FALSE(FileTimeToSystemTime(&too_late, &out));
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, nullptr));
}

TEST(SystemTime, UnixSecondsGoThroughTheFileTimeEpoch) {
  const FILETIME ft = UnixTimeToFileTime(1462365000);  // 2016-05-04 12:30:00 UTC
  EXPECT_EQ(ticks(ft), (1462365000ull + 11644473600ull) * 10000000ull);
  SYSTEMTIME t{};
  ASSERT_TRUE(UnixTimeToSystemTime(1462365000, &t));
  EXPECT_TRUE(test::same_instant(t, at(2016, 5, 4, 12, 30, 0))) << t;
  // -1 is one second before the Unix epoch, so negative Unix times convert too.
  ASSERT_TRUE(UnixTimeToSystemTime(-1, &t));
  EXPECT_TRUE(test::same_instant(t, at(1969, 12, 31, 23, 59, 59))) << t;
}

}  // namespace
}  // namespace lumero::platform
