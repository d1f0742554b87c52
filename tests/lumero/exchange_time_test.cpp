/*
 * Tests the exchange-time helpers: the text of dates and times, conversion between Unix seconds
 * and a calendar struct, the lookup of zone numbers, and the shifts that ExchangeClock computes.
 * An ExchangeClock takes up to three functions: one that returns the settings' zone mode, an
 * optional one that maps a symbol to its zone number, and an optional zone lookup. Some tests
 * replace the zone lookup to count its calls. Tests that compare against local time first set the
 * local zone to UTC+1 with no daylight saving through test::LocalZone, so the expected shifts do
 * not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "local_zone.h"
#include "logic/history/exchange_time.h"

namespace lumero {
namespace {

constexpr std::int64_t kMay4At1230 = 1462365000;  // 2016-05-04 12:30:00 UTC
constexpr std::int64_t kMay4At1000 = 1462356000;  // 2016-05-04 10:00:00 UTC

TEST(ExchangeTimeText, DateAndTimeOfZeroAndOfAnInstant) {
  // Zero means no instant, so both texts give dashes rather than a date or time.
  EXPECT_EQ(DateText(0), "--:--:--");
  EXPECT_EQ(TimeText(0), "--:--");
  EXPECT_EQ(DateText(kMay4At1230), "04.05.2016");
  EXPECT_EQ(TimeText(kMay4At1230), "12:30:00");
  EXPECT_EQ(TimeText(kMay4At1230 + 7), "12:30:07");
}

TEST(ExchangeTimeText, UnixSecondsAndCalendarRoundTrip) {
  SYSTEMTIME t{};
  ASSERT_TRUE(UnixToSystemTime(kMay4At1230, &t));
  EXPECT_EQ(t.wYear, 2016);
  EXPECT_EQ(t.wMonth, 5);
  EXPECT_EQ(t.wDay, 4);
  EXPECT_EQ(t.wHour, 12);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(SystemTimeToUnix(t), kMay4At1230);
  // Past 2038: times are 64-bit inside.
  const std::int64_t late = 4102444800;  // 2100-01-01
  ASSERT_TRUE(UnixToSystemTime(late, &t));
  EXPECT_EQ(t.wYear, 2100);
  EXPECT_EQ(SystemTimeToUnix(t), late);
  // A month out of range gives no Unix time at all, not a wrapped date.
  t.wMonth = 13;
  EXPECT_EQ(SystemTimeToUnix(t), std::nullopt);
}

TEST(ExchangeZone, NumbersMapToTheirZones) {
  TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(GetExchangeZone(145, &zone));
  EXPECT_EQ(zone.Bias, -180);
  ASSERT_TRUE(GetExchangeZone(85, &zone));
  EXPECT_EQ(std::wstring(zone.StandardName), L"GMT Standard Time");
  // Numbers without a zone of their own, including 0 and negatives, still succeed and are treated
  // as UTC.
  for (int number : {150, 0, -3}) {
    ASSERT_TRUE(GetExchangeZone(number, &zone)) << number;
    EXPECT_EQ(std::wstring(zone.StandardName), L"Coordinated Universal Time") << number;
  }
}

TEST(ExchangeZone, ShiftsByModeAndZone) {
  test::LocalZone local(-60);  // UTC+1, no daylight saving
  ExchangeClock clock([] { return kExchangeZone; });
  struct Case {
    int number;
    int mode;
    std::int64_t shift;
  } cases[] = {
      {145, kExchangeZone, 0},   // exchange time is written as it came
      {0, kLocalZone, 0},        // zone number 0: no conversion
      {145, kLocalZone, -7200},  // 10:00 Moscow is 07:00 UTC, 08:00 here
      {145, kMoscowZone, 0},     // the exchange's own zone
      {145, kGmtZone, -7200},    // London in May is UTC+1
      {150, kGmtZone, 3600},     // an exchange on UTC
      {150, kLocalZone, 3600},
      {150, kMoscowZone, 10800},
      {85, kLocalZone, 0},       // London and here agree in May
  };
  // Each shift is in seconds and is added to the exchange's time. For example, exchange 150 is on
  // UTC, so in Moscow mode its 10:00 becomes 13:00, giving +10800.
  for (const Case& c : cases) {
    EXPECT_EQ(clock.ZoneShift(c.number, c.mode, kMay4At1000), c.shift) << c.number << " mode " << c.mode;
  }
}

TEST(ExchangeZone, SettingsModeIsReadAtEveryConversion) {
  test::LocalZone local(-60);
  int choice = kExchangeZone;
  ExchangeClock clock([&] { return choice; });
  EXPECT_EQ(clock.ZoneShift(145, kZoneOfSettings, kMay4At1000), 0);
  choice = kLocalZone;
  EXPECT_EQ(clock.ZoneShift(145, kZoneOfSettings, kMay4At1000), -7200);
  // With no settings callback, the settings mode applies no shift.
  ExchangeClock noSettings(nullptr);
  EXPECT_EQ(noSettings.ZoneShift(145, kZoneOfSettings, kMay4At1000), 0);
}

TEST(ExchangeZone, EachNumberIsLookedUpOnce) {
  int lookups = 0;
  ExchangeClock clock([] { return kMoscowZone; }, {}, [&](int number, TIME_ZONE_INFORMATION* zone) {
    ++lookups;
    return GetExchangeZone(number, zone);
  });
  // Three rounds over two numbers still give only two lookups, so each number's zone is cached
  // after its first lookup.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(clock.ZoneShift(150, kMoscowZone, kMay4At1000), 10800);
    EXPECT_EQ(clock.ZoneShift(85, kMoscowZone, kMay4At1000), 7200);
  }
  EXPECT_EQ(lookups, 2);
}

TEST(ExchangeZone, MissingZoneIsCachedAsNoOffset) {
  int lookups = 0;
  ExchangeClock clock([] { return kMoscowZone; }, {}, [&](int, TIME_ZONE_INFORMATION*) {
    ++lookups;
    return false;
  });
  // The failed lookup leaves the zone at UTC, so Moscow mode still adds three hours; the failure
  // itself is cached too.
  EXPECT_EQ(clock.ZoneShift(42, kMoscowZone, kMay4At1000), 10800);
  EXPECT_EQ(clock.ZoneShift(42, kMoscowZone, kMay4At1000), 10800);
  EXPECT_EQ(lookups, 1);
}

TEST(ExchangeZone, SymbolsUseTheirInstrumentZone) {
  test::LocalZone local(-60);
  ExchangeClock clock([] { return kLocalZone; }, [](const std::string& symbol) -> std::optional<int> {
    if (symbol == "SBER") return 145;
    return std::nullopt;
  });
  EXPECT_EQ(clock.ZoneShiftOfSymbol("SBER", kZoneOfSettings, kMay4At1000), -7200);
  // A symbol with no zone number gets no shift, and GetZoneOfSymbol leaves the caller's zone
  // untouched when it fails.
  EXPECT_EQ(clock.ZoneShiftOfSymbol("XYZ", kZoneOfSettings, kMay4At1000), 0);
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = 777;
  EXPECT_FALSE(clock.GetZoneOfSymbol("XYZ", &zone));
  EXPECT_EQ(zone.Bias, 777);
  ASSERT_TRUE(clock.GetZoneOfSymbol("SBER", &zone));
  EXPECT_EQ(zone.Bias, -180);
}

TEST(ExchangeZone, ShiftedTimeInEveryForm) {
  test::LocalZone local(-60);
  ExchangeClock clock(nullptr);
  SYSTEMTIME t{};
  ASSERT_TRUE(clock.ShiftToSystemTime(kMay4At1000, &t, 145, kLocalZone));
  EXPECT_EQ(t.wHour, 8);
  FILETIME file{};
  ASSERT_TRUE(clock.ShiftToFileTime(kMay4At1000, &file, 145, kLocalZone));
  // The two FILETIME halves are joined into one tick count. The expected value is the shifted
  // seconds in ticks plus the ticks up to the Unix epoch.
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime);
  EXPECT_EQ(ticks, (kMay4At1000 - 7200) * platform::kTicksPerSecond + platform::kUnixEpochTicks);
  EXPECT_EQ(clock.ShiftUnixTime(kMay4At1000, 145, kLocalZone), kMay4At1000 - 7200);
}

}  // namespace
}  // namespace lumero
