/*
 * Checks how a quote record becomes wire fields. scaled_price turns each float price into whole
 * ten-thousandths or refuses it. quote_fields_of builds the symbol, prices, volume and calendar
 * time from a DBCQuoteRec and a time zone. ReadQuoteTimeZone picks the zone that quotes are shown
 * in from a database of zone keys. Fixed cases pin down the edges, and two sweeps over random and
 * four-decimal prices check the rule as a whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "dbc_quote.h"
#include "quote_time_zone.h"

namespace quillon::dbc {
namespace {

using namespace lumero::platform;

TEST(DbcQuote, PricesAreScaledAndRounded) {
  struct Case {
    float price;
    std::uint32_t wire;
  } cases[] = {
      {12.5f, 125000},     {0.0f, 0},           {-0.0f, 0},      {1.0001f, 10001},  // truncating the float product gives 10000
      {0.0003f, 3},        {0.00006f, 1},       {123.4567f, 1234567}, {429496.0f, 4294960000u},
      {429496.71875f, 4294967188u},  // the largest float the field holds
  };
  // Prices are multiplied by 10000 and rounded to the nearest unit, so 0.00006 is 0.6 units and
  // becomes 1, and 12.5 gives 125000.
  for (const Case& c : cases) EXPECT_EQ(scaled_price(c.price), std::optional<std::uint32_t>(c.wire)) << c.price;
}

// A price the field cannot carry as it is gives no wire value at all, never a
// clamped one: 0 or 429496.7295 would be a price nobody sent.
TEST(DbcQuote, PricesTheFieldCannotCarryGiveNoValue) {
  const float inf = std::numeric_limits<float>::infinity();
  // 0.00004 rounds to zero units and denorm_min to even less, so both are refused instead of being
  // sent as zero. 429496.75 is 4294967500 units, past the 4294967295 the field holds.
  const float refused[] = {-5.0f, -0.00001f, 0.00004f, std::numeric_limits<float>::denorm_min(), 429496.75f,
                           429497.0f, 1e9f, std::numeric_limits<float>::max(), inf, -inf,
                           std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
  for (const float price : refused) EXPECT_EQ(scaled_price(price), std::nullopt) << price;
}

// Over floats drawn from every magnitude and sign: a value comes back exactly
// when the price lies within what the field carries, and it is the price
// in ten-thousandths.
TEST(DbcQuote, AnyFloatIsCarriedExactlyOrNotAtAll) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 200000; ++i) {
    float price;
    // Random bit patterns reach every exponent, plus denormals, infinities and NaNs, which random
    // values drawn from a range would rarely hit.
    const std::uint32_t b = bits(random);
    std::memcpy(&price, &b, sizeof price);
    const std::optional<std::uint32_t> wire = scaled_price(price);
    const double units = static_cast<double>(price) * 10000.0;
    // A price is carried when it is exactly zero or rounds to between 1 and 4294967295 units.
    // Comparing against the double product also makes NaN come out as not carried.
    const bool carried = price == 0 || (units >= 0.5 && units < 4294967295.5);
    ASSERT_EQ(wire.has_value(), carried) << price;
    if (wire) {
      // A carried price may differ from the exact product by at most half a unit.
      ASSERT_LE(std::abs(static_cast<double>(*wire) - units), 0.5) << price;
    }
  }
}

TEST(DbcQuote, FourDecimalPricesComeOutExactly) {
  // Every seventh count of ten-thousandths below 200 is checked. The float quotient is not exact,
  // so getting the units back shows that rounding, not truncation, is used.
  for (int units = 0; units < 2000000; units += 7) {
    const float price = static_cast<float>(units) / 10000.0f;
    ASSERT_EQ(scaled_price(price), std::optional<std::uint32_t>(units)) << price;
  }
}

DBCQuoteRec record(const char* symbol, std::int32_t time) {
  DBCQuoteRec rec{};
  for (float& p : rec.prices) p = 10.0f;
  rec.prices[4] = 2.5f;
  rec.volume = 42;
  // The record is zeroed first, and strncpy copies at most one byte less than the array, so the
  // symbol always keeps a terminator.
  std::strncpy(rec.symbol, symbol, sizeof rec.symbol - 1);
  rec.time = time;
  return rec;
}

bool same_calendar(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

TEST(DbcQuote, QuoteWithoutCalendarTimeIsShownInTheQuoteZone) {
  const TIME_ZONE_INFORMATION moscow = ReadQuoteTimeZone();
  const DBCQuoteRec rec = record("SBER", 1717243200);  // 2024-06-01 12:00:00 UTC
  // value() throws if the record is refused, which would fail the test; all these prices fit.
  const quote_fields q = quote_fields_of(rec, moscow).value();
  // The UTC time is shifted by the zone's bias of -180 minutes, so 12:00 becomes 15:00.
  EXPECT_TRUE(same_calendar(q.time, {2024, 6, 0, 1, 15, 0, 0, 0}));
  EXPECT_EQ(q.symbol, "SBER");
  EXPECT_EQ(q.prices[0], 100000u);
  EXPECT_EQ(q.prices[4], 25000u);
  EXPECT_EQ(q.volume, 42);
}

TEST(DbcQuote, QuoteWithCalendarTimeUsesItUnchanged) {
  const SYSTEMTIME shown{2023, 12, 0, 31, 23, 59, 58, 0};
  DBCQuoteRec rec = record("GAZP", 1717243200);
  rec.calendarTime = &shown;
  const quote_fields q = quote_fields_of(rec, ReadQuoteTimeZone()).value();
  EXPECT_TRUE(same_calendar(q.time, shown));
}

TEST(DbcQuote, UnterminatedSymbolIsCutTo127Characters) {
  DBCQuoteRec rec = record("", 0);
  // memset fills the whole array and leaves no terminator, so only the 127-character limit bounds
  // the symbol.
  std::memset(rec.symbol, 'Z', sizeof rec.symbol);
  rec.time = 0x7EADBEEF;
  const quote_fields q = quote_fields_of(rec, ReadQuoteTimeZone()).value();
  EXPECT_EQ(q.symbol, std::string(127, 'Z'));
}

time_zone_key zone(const char* name, std::uint32_t index, std::int32_t bias) {
  // Only the name, index and bias vary; the other fields of the zone are left empty.
  return {name, index, {bias, 0, 0, {}, {}}, L"", L""};
}

TEST(QuoteTimeZone, NameThenIndexThenUtc) {
  struct Case {
    const char* what;
    std::vector<time_zone_key> keys;
    std::int32_t bias;
  } cases[] = {
      {"by name", {zone("Other", 145, -600), zone("Russian Standard Time", 1, -180), zone("UTC", 2, 0)}, -180},
      {"by index", {zone("russian standard time", 3, -240), zone("Moscow", 145, -120), zone("UTC", 2, 0)}, -120},
      {"UTC", {zone("Tokyo", 235, -540), zone("UTC", 0x80000050u, -1)}, -1},
      {"nothing found", {zone("Tokyo", 235, -540)}, 0},
  };
  // A key with the quote zone's exact name wins even when another key has index 145. The
  // lower-case name in the second case is not taken, so the key with index 145 is used instead.
  // Failing both, the key named UTC is used, and with none of these the bias is 0.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadQuoteTimeZone(time_zone_database(c.keys)).Bias, c.bias) << c.what;
  }
  // The default database places the quote zone at -180 minutes.
  EXPECT_EQ(ReadQuoteTimeZone().Bias, -180);
}

}  // namespace
}  // namespace quillon::dbc
