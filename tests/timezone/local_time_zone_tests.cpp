/*
 * Tests that TimeZoneFromCLibrary builds a Windows-style zone record from the POSIX rule in TZ,
 * and that a zone injected for tests overrides it in GetTimeZoneInformation. The fixture saves TZ
 * before each test and afterwards restores or unsets it, calls tzset so the C library rereads it,
 * and clears any injected zone, so tests do not leak zone settings into each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/time_zone.h"
#include "zone_records.h"

namespace lumero::platform {
namespace {

// Sets TZ to a POSIX rule (no zone files needed) and puts the old value back.
class CLibraryZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // saved_ stays empty when TZ was unset, so TearDown unsets it rather than setting an empty
    // value.
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    // Without tzset the C library may keep converting with the rule from the last test.
    tzset();
    testing::set_local_time_zone(nullptr);
  }
  static void use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Checks a recurring Windows rule: year 0, wDayOfWeek 0 for Sunday, wDay the week in the month
// with 5 meaning the last one.
void expect_rule(const SYSTEMTIME& rule, int month, int weekday, int week, int hour) {
  EXPECT_EQ(rule.wYear, 0);
  EXPECT_EQ(rule.wMonth, month);
  EXPECT_EQ(rule.wDayOfWeek, weekday);
  EXPECT_EQ(rule.wDay, week);
  EXPECT_EQ(rule.wHour, hour);
  EXPECT_EQ(rule.wMinute, 0);
}

TEST_F(CLibraryZone, LondonRulesMatchTheWindowsRecord) {
  // M3.5.0/1 is the last Sunday of March at 01:00; M10.5.0 gives no time, so the POSIX default of
  // 02:00 applies, which is the hour expected for StandardDate.
  use("GMT0BST,M3.5.0/1,M10.5.0");
  const TIME_ZONE_INFORMATION zone = TimeZoneFromCLibrary(2024);
  const TIME_ZONE_INFORMATION windows = test::system_zone("GMT Standard Time");
  EXPECT_EQ(zone.Bias, windows.Bias);
  EXPECT_EQ(zone.StandardBias, windows.StandardBias);
  EXPECT_EQ(zone.DaylightBias, windows.DaylightBias);
  expect_rule(zone.DaylightDate, 3, 0, 5, 1);
  expect_rule(zone.StandardDate, 10, 0, 5, 2);
  EXPECT_EQ(std::wstring(zone.StandardName), L"GMT");
  EXPECT_EQ(std::wstring(zone.DaylightName), L"BST");
}

TEST_F(CLibraryZone, ZoneWithoutDaylightSavingHasOnlyABias) {
  // POSIX offsets count west as positive, so MSK-3 is three hours east: a bias of -180 minutes,
  // with no rule, so both months stay 0.
  use("MSK-3");
  const TIME_ZONE_INFORMATION zone = TimeZoneFromCLibrary(2024);
  EXPECT_EQ(zone.Bias, -180);
  EXPECT_EQ(zone.DaylightDate.wMonth, 0);
  EXPECT_EQ(zone.StandardDate.wMonth, 0);
}

TEST_F(CLibraryZone, SouthernRulesAndAFirstWeekAreRecognised) {
  // AEST-10 gives bias -600; daylight time names no offset, so it is one hour more, bias -60;
  // M4.1.0/3 ends it on April's first Sunday at 03:00.
  use("AEST-10AEDT,M10.1.0,M4.1.0/3");
  const TIME_ZONE_INFORMATION zone = TimeZoneFromCLibrary(2024);
  EXPECT_EQ(zone.Bias, -600);
  EXPECT_EQ(zone.DaylightBias, -60);
  expect_rule(zone.DaylightDate, 10, 0, 1, 2);
  expect_rule(zone.StandardDate, 4, 0, 1, 3);
  // The derived record converts as the C library does.
  const std::time_t instant = 1704067200;  // 2024-01-01 00:00 UTC
  std::tm parts{};
  localtime_r(&instant, &parts);
  SYSTEMTIME utc{}, local{};
  ASSERT_TRUE(UnixTimeToSystemTime(instant, &utc));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &local));
  EXPECT_EQ(local.wHour, parts.tm_hour);
  EXPECT_EQ(local.wDay, parts.tm_mday);
}

TEST_F(CLibraryZone, InjectedZoneReplacesTheCLibrarysAndCanBeRemoved) {
  use("MSK-3");
  const TIME_ZONE_INFORMATION london = test::system_zone("GMT Standard Time");
  // The injected London record wins over TZ: bias 0 and daylight starting in March, where MSK-3
  // would give -180 and month 0.
  testing::set_local_time_zone(&london);
  TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(GetTimeZoneInformation(&zone));
  EXPECT_EQ(zone.Bias, 0);
  EXPECT_EQ(zone.DaylightDate.wMonth, 3);
  testing::set_local_time_zone(nullptr);
  ASSERT_TRUE(GetTimeZoneInformation(&zone));
  EXPECT_EQ(zone.Bias, -180);
  EXPECT_EQ(zone.DaylightDate.wMonth, 0);
  // A null output pointer is refused.
  EXPECT_FALSE(GetTimeZoneInformation(nullptr));
}

}  // namespace
}  // namespace lumero::platform
