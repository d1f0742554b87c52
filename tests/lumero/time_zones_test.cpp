/*
 * Tests looking up Windows-style time zone records by name and by index, and ConvertTimeZone,
 * which moves a SYSTEMTIME from one zone record to another. Small helpers build times, print them
 * as fixed-width text so results compare as strings, and look up zones by name. The LocalZone
 * fixture sets TZ to POSIX rules to stand in for the computer's zone, and restores TZ after each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "logic/system/time_zones.h"

namespace lumero {
namespace {

// Fields not set here (seconds, milliseconds, weekday) stay zero from the value-initialisation.
SYSTEMTIME At(int y, int mo, int d, int h, int mi = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<std::uint16_t>(y);
  t.wMonth = static_cast<std::uint16_t>(mo);
  t.wDay = static_cast<std::uint16_t>(d);
  t.wHour = static_cast<std::uint16_t>(h);
  t.wMinute = static_cast<std::uint16_t>(mi);
  return t;
}

std::string Text(const SYSTEMTIME& t) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buffer;
}

// A failed lookup is recorded as a non-fatal failure naming the zone, and the zeroed record is
// returned so the test carries on.
TIME_ZONE_INFORMATION Zone(const char* name) {
  TIME_ZONE_INFORMATION zone{};
  EXPECT_TRUE(GetTimeZoneByName(name, &zone)) << name;
  return zone;
}

TEST(TimeZoneLookup, ByNameIsExactAndCaseSensitive) {
  TIME_ZONE_INFORMATION zone{};
  // Seeded with a value no lookup gives, so a record left untouched by a failed lookup can be
  // seen.
  zone.Bias = 12345;
  EXPECT_FALSE(GetTimeZoneByName("utc", &zone));
  EXPECT_FALSE(GetTimeZoneByName("UTC ", &zone));
  EXPECT_EQ(zone.Bias, 12345) << "a failed lookup leaves the record";
  ASSERT_TRUE(GetTimeZoneByName("Russian Standard Time", &zone));
  // Bias is minutes to add to local time to reach UTC, so -180 is three hours ahead of UTC.
  EXPECT_EQ(zone.Bias, -180);
  EXPECT_EQ(std::wstring(zone.StandardName), L"Russia TZ 2 Standard Time");
}

TEST(TimeZoneLookup, ByIndexFindsTheZoneWithThatNumber) {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = 12345;
  // An unknown number and a negative one both fail without writing to the record.
  EXPECT_FALSE(GetTimeZoneByIndex(4242, &zone));
  EXPECT_FALSE(GetTimeZoneByIndex(-1, &zone));
  EXPECT_EQ(zone.Bias, 12345);

  ASSERT_TRUE(GetTimeZoneByIndex(85, &zone));
  EXPECT_EQ(std::wstring(zone.StandardName), L"GMT Standard Time");
  ASSERT_TRUE(GetTimeZoneByIndex(145, &zone));
  EXPECT_EQ(zone.Bias, -180);
  ASSERT_TRUE(GetTimeZoneByIndex(static_cast<int>(0x80000050u), &zone));
  EXPECT_EQ(std::wstring(zone.StandardName), L"Coordinated Universal Time");
}

TEST(ConvertTimeZone, SameZoneGivesTheSameTime) {
  for (const char* name : {"UTC", "Russian Standard Time", "GMT Standard Time"}) {
    const TIME_ZONE_INFORMATION zone = Zone(name);
    for (const SYSTEMTIME& in : {At(2024, 1, 15, 10, 30), At(2024, 7, 1, 23, 59), At(2024, 12, 31, 0, 0)}) {
      SYSTEMTIME out{};
      ASSERT_TRUE(ConvertTimeZone(&in, &zone, &out, &zone)) << name;
      EXPECT_EQ(Text(out), Text(in)) << name;
    }
  }
}

TEST(ConvertTimeZone, MoscowIsThreeHoursAheadOfUtc) {
  const TIME_ZONE_INFORMATION moscow = Zone("Russian Standard Time");
  const TIME_ZONE_INFORMATION utc = Zone("UTC");
  const SYSTEMTIME in = At(2024, 7, 1, 10);
  SYSTEMTIME out{};
  ASSERT_TRUE(ConvertTimeZone(&in, &moscow, &out, &utc));
  EXPECT_EQ(Text(out), "2024-07-01 07:00:00");
  // Converts in place, with out as both input and output, so the conversion must read its input
  // before writing its result.
  ASSERT_TRUE(ConvertTimeZone(&out, &utc, &out, &moscow));
  EXPECT_EQ(Text(out), "2024-07-01 10:00:00");
}

TEST(ConvertTimeZone, LondonChangesOnTheLastSundaysOfMarchAndOctober) {
  const TIME_ZONE_INFORMATION london = Zone("GMT Standard Time");
  const TIME_ZONE_INFORMATION utc = Zone("UTC");
  // 2024: summer time from 31 March 01:00 UTC to 27 October 01:00 UTC.
  const std::pair<SYSTEMTIME, std::string> cases[] = {
      {At(2024, 3, 31, 0, 30), "2024-03-31 00:30:00"},
      {At(2024, 3, 31, 1, 30), "2024-03-31 02:30:00"},
      {At(2024, 7, 1, 12, 0), "2024-07-01 13:00:00"},
      {At(2024, 10, 27, 0, 30), "2024-10-27 01:30:00"},
      {At(2024, 10, 27, 1, 30), "2024-10-27 01:30:00"},
      {At(2024, 11, 1, 12, 0), "2024-11-01 12:00:00"},
  };
  // March: 00:30 UTC is before the 01:00 change and stays 00:30, while 01:30 UTC reads 02:30.
  // October: 00:30 UTC is still summer time (01:30), and 01:30 UTC is winter time, also 01:30, so
  // that hour shows twice.
  for (const auto& [in, expected] : cases) {
    SYSTEMTIME out{};
    ASSERT_TRUE(ConvertTimeZone(&in, &utc, &out, &london)) << Text(in);
    EXPECT_EQ(Text(out), expected) << Text(in);
  }
}

TEST(ConvertTimeZone, InvalidTimeFailsAndLeavesTheOutput) {
  const TIME_ZONE_INFORMATION utc = Zone("UTC");
  const SYSTEMTIME bad = At(2024, 2, 30, 10);
  // Preset so the check below proves that a failed conversion leaves the output as it was.
  SYSTEMTIME out = At(2000, 1, 1, 1);
  EXPECT_FALSE(ConvertTimeZone(&bad, &utc, &out, &utc));
  EXPECT_EQ(Text(out), "2000-01-01 01:00:00");
}

// The computer's zone comes from TZ; a POSIX rule needs no zone files.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  // Without tzset the C library would keep the last test's zone after TZ is restored.
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void Use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, ComputerZoneFollowsTz) {
  const TIME_ZONE_INFORMATION utc = Zone("UTC");
  const SYSTEMTIME in = At(2024, 7, 1, 10);
  SYSTEMTIME out{};

  // In a POSIX rule the sign is reversed: XYZ-5 is five hours east of UTC, so 10:00 local is 05:00
  // UTC.
  Use("XYZ-5");
  TIME_ZONE_INFORMATION local{};
  ASSERT_TRUE(platform::GetTimeZoneInformation(&local));
  ASSERT_TRUE(ConvertTimeZone(&in, &local, &out, &utc));
  EXPECT_EQ(Text(out), "2024-07-01 05:00:00");

  // XYZ+2 is two hours west, so 10:00 local is 12:00 UTC; local still holds the earlier zone,
  // which shows that a null zone reads the current one.
  Use("XYZ+2");
  ASSERT_TRUE(ConvertTimeZone(&in, nullptr, &out, &utc)) << "a null zone is the computer's";
  EXPECT_EQ(Text(out), "2024-07-01 12:00:00");
}

}  // namespace
}  // namespace lumero
