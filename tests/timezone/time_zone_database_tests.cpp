/*
 * Tests lookups in the zone database and ReadTimeZoneKey, which copies a key's stored record and
 * names into a TIME_ZONE_INFORMATION. Lookups are checked on the system's database and on one
 * built from given keys; a name must match exactly, and a name lookup and an index lookup must
 * give back the same key object.
 */
#include <gtest/gtest.h>

#include "platform/time_zone_database.h"
#include "zone_records.h"

namespace lumero::platform {
namespace {

TEST(TimeZoneDatabase, SystemZonesAreFoundByExactNameOrByIndex) {
  const time_zone_database& db = time_zone_database::system();
  struct Case {
    const char* name;
    std::uint32_t index;
    std::int32_t bias;
  } cases[] = {{"Russian Standard Time", 145, -180}, {"GMT Standard Time", 85, 0}, {"UTC", 0x80000050u, 0}};
  for (const Case& c : cases) {
    const time_zone_key* by_name = db.find_by_name(c.name);
    ASSERT_NE(by_name, nullptr) << c.name;
    EXPECT_EQ(by_name->index, c.index);
    EXPECT_EQ(by_name->tzi.Bias, c.bias);
    // Compares pointers, not contents.
    EXPECT_EQ(db.find_by_index(c.index), by_name) << c.name;
  }
  // Lower case, a trailing space and an empty name each miss.
  EXPECT_EQ(db.find_by_name("utc"), nullptr);
  EXPECT_EQ(db.find_by_name("Russian Standard Time "), nullptr);
  EXPECT_EQ(db.find_by_name(""), nullptr);
  EXPECT_EQ(db.find_by_index(150), nullptr);
}

TEST(TimeZoneDatabase, TheFirstKeyWithAnIndexWins) {
  const REG_TZI_FORMAT plus_one{-60, 0, 0, {}, {}};
  const REG_TZI_FORMAT plus_two{-120, 0, 0, {}, {}};
  // Both keys share index 7; the lookup must return B, first in construction order, though A sorts
  // first by name.
  const time_zone_database db({{"B", 7, plus_one, L"b", L"b"}, {"A", 7, plus_two, L"a", L"a"}});
  ASSERT_NE(db.find_by_index(7), nullptr);
  EXPECT_EQ(db.find_by_index(7)->name, "B");
}

TEST(TimeZoneDatabase, ReadingAKeyFillsTheRecordAndCutsLongNames) {
  const time_zone_key key{"X", 1, {-180, 5, -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0}},
                          std::wstring(40, L's'), L"daylight"};
  TIME_ZONE_INFORMATION zone;
  // Filling with 0xAB makes any field ReadTimeZoneKey leaves unwritten, including a missing name
  // terminator, show up in the checks.
  std::fill_n(reinterpret_cast<unsigned char*>(&zone), sizeof zone, 0xAB);
  ReadTimeZoneKey(key, &zone);
  EXPECT_EQ(zone.Bias, -180);
  EXPECT_EQ(zone.StandardBias, 5);
  EXPECT_EQ(zone.DaylightBias, -60);
  EXPECT_EQ(zone.StandardDate.wMonth, 10);
  EXPECT_EQ(zone.DaylightDate.wMonth, 3);
  EXPECT_EQ(zone.DaylightDate.wHour, 2);
  // StandardName holds 32 wide characters, so the 40-character name keeps 31 and a terminator.
  EXPECT_EQ(std::wstring(zone.StandardName), std::wstring(31, L's'));
  EXPECT_EQ(std::wstring(zone.DaylightName), L"daylight");
}

}  // namespace
}  // namespace lumero::platform
