/*
 * Tests conversion between UTC and local wall-clock time under zone records from the system
 * database and a hand-built Sydney rule. Each Shift pairs an input time with the expected output,
 * and the two helpers run one direction and print input, result and expectation on a mismatch.
 * Cases sit on each side of daylight-saving changes, across year ends, in skipped and repeated
 * hours and on invalid input, and a sweep checks that converting a wall time to UTC and back
 * returns it except inside a skipped hour.
 */
#include <gtest/gtest.h>

#include "platform/time_zone.h"
#include "zone_records.h"

namespace lumero::platform {
namespace {

using test::at;

struct Shift {
  SYSTEMTIME from;
  SYSTEMTIME to;
};

void expect_to_local(const TIME_ZONE_INFORMATION& zone, const Shift& c) {
  SYSTEMTIME out{};
  // A failed ASSERT here leaves only this helper, so the calling test goes on with the next case.
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &c.from, &out)) << c.from;
  EXPECT_TRUE(test::same_instant(out, c.to)) << c.from << " gave " << out << ", expected " << c.to;
}

void expect_to_utc(const TIME_ZONE_INFORMATION& zone, const Shift& c) {
  SYSTEMTIME out{};
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&zone, &c.from, &out)) << c.from;
  EXPECT_TRUE(test::same_instant(out, c.to)) << c.from << " gave " << out << ", expected " << c.to;
}

TEST(ZoneConversion, MoscowIsThreeHoursAheadAllYear) {
  const TIME_ZONE_INFORMATION moscow = test::system_zone("Russian Standard Time");
  // The Moscow record keeps +3 in June and January alike; the last case carries the date into the
  // next year.
  for (const Shift& c : {Shift{at(2024, 6, 1, 12, 0), at(2024, 6, 1, 15, 0)},
                         Shift{at(2024, 1, 15, 12, 0), at(2024, 1, 15, 15, 0)},
                         Shift{at(2024, 12, 31, 22, 30), at(2025, 1, 1, 1, 30)}})
    expect_to_local(moscow, c);
  expect_to_utc(moscow, {at(2025, 1, 1, 1, 30), at(2024, 12, 31, 22, 30)});
}

TEST(ZoneConversion, LondonChangesOnTheLastSundaysOfMarchAndOctober) {
  const TIME_ZONE_INFORMATION london = test::system_zone("GMT Standard Time");
  // London changes at 01:00 UTC: on 31 March 2024, 00:59:59 UTC is still GMT and 01:00 UTC shows
  // 02:00; on 27 October, 00:59:59 UTC is 01:59:59 summer time and 01:00 UTC shows 01:00 again.
  const Shift utc_to_local[] = {
      {at(2024, 3, 31, 0, 59, 59), at(2024, 3, 31, 0, 59, 59)},
      {at(2024, 3, 31, 1, 0, 0), at(2024, 3, 31, 2, 0, 0)},
      {at(2024, 3, 24, 12, 0), at(2024, 3, 24, 12, 0)},  // a Sunday, not the last
      {at(2024, 7, 1, 12, 0), at(2024, 7, 1, 13, 0)},
      {at(2024, 10, 27, 0, 59, 59), at(2024, 10, 27, 1, 59, 59)},
      {at(2024, 10, 27, 1, 0, 0), at(2024, 10, 27, 1, 0, 0)},
      {at(2025, 3, 30, 1, 0, 0), at(2025, 3, 30, 2, 0, 0)},  // last Sunday in 2025 is the 30th
      {at(2025, 3, 29, 12, 0), at(2025, 3, 29, 12, 0)},
      {at(2025, 10, 26, 0, 30), at(2025, 10, 26, 1, 30)},
      {at(2025, 10, 26, 1, 30), at(2025, 10, 26, 1, 30)},
  };
  for (const Shift& c : utc_to_local) expect_to_local(london, c);

  // Wall times 01:00 to 02:00 on 31 March never show, and on 27 October they show twice; the cases
  // pin which offset each such time is given.
  const Shift local_to_utc[] = {
      {at(2024, 3, 31, 0, 59, 59), at(2024, 3, 31, 0, 59, 59)},
      {at(2024, 3, 31, 1, 30), at(2024, 3, 31, 0, 30)},    // skipped hour: taken as summer time
      {at(2024, 3, 31, 2, 0), at(2024, 3, 31, 1, 0)},
      {at(2024, 10, 27, 1, 30), at(2024, 10, 27, 0, 30)},  // repeated hour: its first occurrence
      {at(2024, 10, 27, 2, 0), at(2024, 10, 27, 2, 0)},
      {at(2024, 12, 1, 9, 0), at(2024, 12, 1, 9, 0)},
  };
  for (const Shift& c : local_to_utc) expect_to_utc(london, c);
}

TEST(ZoneConversion, SouthernSummerSpansNewYear) {
  const TIME_ZONE_INFORMATION sydney = test::southern_zone();
  // Sydney is +11 in January and +10 in July.
  for (const Shift& c : {Shift{at(2024, 1, 15, 0, 0), at(2024, 1, 15, 11, 0)},
                         Shift{at(2024, 7, 15, 0, 0), at(2024, 7, 15, 10, 0)},
                         Shift{at(2024, 12, 31, 13, 30), at(2025, 1, 1, 0, 30)},
                         // 2024-04-07 03:00 daylight time is 16:00 UTC on the 6th.
                         Shift{at(2024, 4, 6, 15, 59), at(2024, 4, 7, 2, 59)},
                         Shift{at(2024, 4, 6, 16, 0), at(2024, 4, 7, 2, 0)},
                         // 2024-10-06 02:00 standard time is 16:00 UTC on the 5th.
                         Shift{at(2024, 10, 5, 16, 0), at(2024, 10, 6, 3, 0)}})
    expect_to_local(sydney, c);
  expect_to_utc(sydney, {at(2025, 1, 1, 0, 30), at(2024, 12, 31, 13, 30)});
}

// A wall-clock time that no instant within an hour of utc shows: the hour skipped in spring.
bool skipped(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& wall, const SYSTEMTIME& utc) {
  FILETIME ft{};
  SystemTimeToFileTime(&utc, &ft);
  const std::uint64_t base = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  // Tries the instants one hour before, at and after utc; an offset change in these zones moves
  // the clock by one hour, so a wall time none of them shows lies in the skipped hour.
  for (const std::int64_t hours : {-1, 0, 1}) {
    // The product is computed in 64-bit signed arithmetic, and for -1 the cast wraps so the
    // unsigned sum subtracts one hour.
    const std::uint64_t t = base + static_cast<std::uint64_t>(hours * 3600 * 10000000ll);
    const FILETIME candidate{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)};
    SYSTEMTIME instant{}, shown{};
    FileTimeToSystemTime(&candidate, &instant);
    SystemTimeToTzSpecificLocalTime(&zone, &instant, &shown);
    if (test::same_instant(shown, wall)) return false;
  }
  return true;
}

TEST(ZoneConversion, SameZoneBothWaysGivesTheInputBack) {
  for (const TIME_ZONE_INFORMATION& zone :
       {test::system_zone("GMT Standard Time"), test::system_zone("UTC"), test::southern_zone()}) {
    SYSTEMTIME wall = at(2024, 1, 1, 0, 0);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&wall, &ft));
    std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    // The 7 h 1 min stride lands each sample at a different time of day; 2000 steps cover about
    // 585 days, passing every change date of 2024 and most of 2025.
    for (int step = 0; step < 2000; ++step, ticks += 7ull * 3600 * 10000000 + 60 * 10000000) {
      ft = {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
      ASSERT_TRUE(FileTimeToSystemTime(&ft, &wall));
      SYSTEMTIME utc{}, back{};
      ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&zone, &wall, &utc));
      ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &back));
      // Checked after both conversions, so those must succeed even for a skipped wall time; only
      // the round-trip comparison is skipped.
      if (skipped(zone, wall, utc)) continue;
      EXPECT_TRUE(test::same_instant(back, wall)) << wall << " came back as " << back;
    }
  }
}

TEST(ZoneConversion, InvalidTimesAndRulesAreRefusedAndLeaveTheOutputAlone) {
  const TIME_ZONE_INFORMATION london = test::system_zone("GMT Standard Time");
  TIME_ZONE_INFORMATION broken = london;
  // A week number of 6 is past the 1 to 5 range, so the rule is invalid.
  broken.DaylightDate.wDay = 6;
  TIME_ZONE_INFORMATION no_end = london;
  // Daylight time then starts but never ends, which must also be refused.
  no_end.StandardDate.wMonth = 0;
  const SYSTEMTIME sentinel = at(1999, 9, 9);
  const SYSTEMTIME good = at(2024, 5, 5);
  const SYSTEMTIME bad = at(2024, 2, 30);
  struct Case {
    const TIME_ZONE_INFORMATION* zone;
    const SYSTEMTIME* in;
  } cases[] = {{&london, &bad}, {&broken, &good}, {&no_end, &good}, {&london, nullptr}};
  for (const Case& c : cases) {
    // Reset for each case; it must survive both refused calls unchanged.
    SYSTEMTIME out = sentinel;
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(c.zone, c.in, &out));
    EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(c.zone, c.in, &out));
    EXPECT_TRUE(test::same_instant(out, sentinel));
  }
}

TEST(ZoneConversion, NullZoneMeansTheComputersZone) {
  const TIME_ZONE_INFORMATION moscow = test::system_zone("Russian Standard Time");
  // A null zone pointer in the calls below selects this injected zone.
  testing::set_local_time_zone(&moscow);
  const SYSTEMTIME noon = at(2024, 6, 1, 12, 0);
  SYSTEMTIME out{};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &noon, &out));
  EXPECT_TRUE(test::same_instant(out, at(2024, 6, 1, 15, 0))) << out;
  // Local-to-UTC subtracts the three hours: noon in Moscow is 09:00 UTC.
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &noon, &out));
  EXPECT_TRUE(test::same_instant(out, at(2024, 6, 1, 9, 0))) << out;
  testing::set_local_time_zone(nullptr);
}

}  // namespace
}  // namespace lumero::platform
