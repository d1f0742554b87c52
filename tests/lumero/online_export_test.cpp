// Online export without a screen: the zone map, prices with the broker's
// decimals, quotes made of trades, the online table's rows and its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_gelvo.h"
#include "local_zone.h"
#include "logic/online/online_export.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

constexpr std::uint32_t kMay4At1030 = 1462357800;  // 2016-05-04 10:30:00 UTC
constexpr std::int64_t kDay = 86400;

// What the real quote server refuses: a price the quote frame's unsigned
// ten-thousandths cannot carry as it is.
bool ServerRefuses(const DBCQuoteRec& quote) {
  // Each price is scaled to ten-thousandths. Zero passes, and any other price passes only if it
  // rounds to a whole unit from 1 through 4294967295. So 101.25 gives 1012500 and passes, while
  // 0.00001 gives 0.1, which is below 0.5, and is refused. A price of 500000 gives 5e9, which is
  // too large, and -1 is negative, so both are refused. A NaN fails every comparison, which leaves
  // the negated test true, so a NaN is refused as well.
  for (const float price : quote.prices) {
    const double units = static_cast<double>(price) * 10000.0;
    if (!(price == 0 || (units >= 0.5 && units < 4294967295.5))) return true;
  }
  return false;
}

// Keeps a copy of every quote, with its calendar time when it had one.
class CapturingFeeder final : public IDBCFeeder {
 public:
  // A stored copy of one quote. The calendar time is copied out here because the stored quote
  // keeps no pointer of its own.
  struct Sent {
    DBCQuoteRec quote;
    std::optional<SYSTEMTIME> calendar;
  };
  // The comma operator records the call's name and then returns 1. The order of these names is
  // what the switch test compares.
  int Start() override { return calls.push_back("Start"), 1; }
  int Stop() override { return calls.push_back("Stop"), 1; }
  int SendQuote(const DBCQuoteRec* quote) override {
    // A refused quote returns 0 and is not stored, so quotes holds only what the server would have
    // accepted.
    if (refuse && refuse(*quote)) return 0;
    Sent sent{*quote, std::nullopt};
    if (quote->calendarTime != nullptr) sent.calendar = *quote->calendarTime;
    // The pointer is cleared so that the stored copy never points into the sender's memory. The
    // value it pointed to now lives in calendar.
    sent.quote.calendarTime = nullptr;
    quotes.push_back(sent);
    return 1;
  }
  int SetCallback(IDBCFeederCB*) override { return 1; }
  void Release() override {}
  std::vector<std::string> calls;
  std::vector<Sent> quotes;
  // A record the server refuses, as the real one refuses prices it cannot carry.
  std::function<bool(const DBCQuoteRec&)> refuse;
};

// Builds a zero-initialised trade record. Its date defaults to the fixed 10:30 instant.
Gelvo::TradeRec Trade(double price, std::uint32_t qty, std::uint32_t date = kMay4At1030) {
  Gelvo::TradeRec trade{};
  trade.date = date;
  trade.price = price;
  trade.qty = qty;
  return trade;
}

// The first Add for a symbol returns true and fixes its decimals, id and zone. A later Add returns
// false and changes nothing. A zone of 0 reads back as 145, lookups match letter case exactly, and
// an unknown symbol has no zone.
TEST(ZoneMap, KeepsTheFirstReportOfASymbolAndStoresZoneZeroAsMoscow) {
  ZoneMap map;
  EXPECT_TRUE(map.Add("SBER", 2, 12345, 0));
  EXPECT_FALSE(map.Add("SBER", 4, 999, 85)) << "a later report changes nothing";
  ASSERT_NE(map.Find("SBER"), nullptr);
  EXPECT_EQ(map.Find("SBER")->decimals, 2);
  EXPECT_EQ(map.Find("SBER")->id, 12345);
  EXPECT_EQ(map.ZoneOf("SBER"), 145);
  EXPECT_TRUE(map.Add("GAZP", 1, 7, 85));
  EXPECT_EQ(map.ZoneOf("GAZP"), 85);
  EXPECT_EQ(map.Find("sber"), nullptr) << "symbols are exact, letter case included";
  EXPECT_EQ(map.ZoneOf("LKOH"), std::nullopt);
}

// No decimals, or a negative count, prints no fraction. A count of 1000 is cut down to ten places,
// as "101.2500000000" shows.
TEST(OnlinePriceText, UsesTheDecimalsClampedToAFewPlaces) {
  struct Case {
    std::optional<int> decimals;
    const char* text;
  };
  const Case cases[] = {
      {2, "101.25"}, {0, "101"}, {std::nullopt, "101"}, {-5, "101"}, {1000, "101.2500000000"}, {4, "101.2500"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PriceText(101.25, c.decimals).toStdString(), c.text) << c.decimals.value_or(-999);
}

// A 130-character name keeps its first 127 characters, followed by a terminator at index 127.
// QuoteOfTrade sets no calendar time and copies the given time as it is.
TEST(OnlineQuote, ATradeFillsAllPricesTheVolumeAndACutSymbolWithItsTimeIntact) {
  const std::string longName(130, 'X');
  const DBCQuoteRec quote = QuoteOfTrade(longName, Trade(101.25, 10), 1462357800).value();
  for (float price : quote.prices) EXPECT_FLOAT_EQ(price, 101.25f);
  EXPECT_EQ(quote.volume, 10);
  EXPECT_EQ(std::string(quote.symbol), std::string(127, 'X'));
  EXPECT_EQ(quote.symbol[127], '\0');
  EXPECT_EQ(quote.time, 1462357800);
  EXPECT_EQ(quote.calendarTime, nullptr);
}

// The record's volume and time are signed 32-bit: a quantity or time past
// them makes no record rather than a negative one.
TEST(OnlineQuote, AQuantityOrTimeTheRecordCannotHoldMakesNoRecord) {
  // These are the edges of a signed 32-bit field. A quantity of 2147483647 fits but 2147483648
  // does not. A time of -2147483648 fits but -2147483649 does not.
  struct Case {
    std::uint32_t qty;
    std::int64_t time;
    bool made;
  } cases[] = {
      {0, 0, true},
      {2147483647u, 2147483647, true},
      {2147483648u, 1462357800, false},
      {4294967295u, 1462357800, false},
      {10, 2147483648LL, false},
      {10, -2147483648LL, true},
      {10, -2147483649LL, false},
  };
  for (const Case& c : cases) {
    const std::optional<DBCQuoteRec> quote = QuoteOfTrade("SBER", Trade(1.5, c.qty), c.time);
    ASSERT_EQ(quote.has_value(), c.made) << c.qty << " at " << c.time;
    if (!quote) continue;
    EXPECT_EQ(quote->volume, static_cast<std::int64_t>(c.qty));
    EXPECT_EQ(quote->time, c.time);
  }
}

// Wires an OnlineExport to a real table, zone map and clock. The computer's zone is UTC, log lines
// are collected in log_, and the export's notion of now is now_. The settings zone starts as the
// exchange zone.
class OnlineExportTest : public ::testing::Test {
 protected:
  OnlineExportTest() {
    online_.SetGelvo(&gelvo_);
    online_.SetFeeder(&feeder_);
  }
  std::vector<QString> Row(int row) const {
    std::vector<QString> cells;
    for (int c = 0; c < OnlineTable::kColumnCount; ++c) cells.push_back(table_.Text(row, c));
    return cells;
  }

  test::LocalZone utcComputer_{0};
  int settingsZone_ = kExchangeZone;
  OnlineTable table_;
  ZoneMap instruments_;
  // The clock reads settingsZone_ and instruments_ through lambdas, so a test can change either
  // one after construction.
  ExchangeClock clock_{[this] { return settingsZone_; },
                       [this](const std::string& symbol) { return instruments_.ZoneOf(symbol); }};
  std::vector<QString> log_;
  // This is one minute after the trades' default time. The limit of one day ahead is measured from
  // this value.
  std::int64_t now_ = kMay4At1030 + 60;
  // online_ keeps references to table_, instruments_ and clock_, so those members are declared
  // above it to be built first. gelvo_ and feeder_ are set in the constructor body, which runs
  // after every member exists.
  OnlineExport online_{table_, instruments_, clock_, [this](const QString& line) { log_.push_back(line); },
                       [this] { return now_; }};
  test::RecordingGelvo gelvo_;
  CapturingFeeder feeder_;
};

// Subscribing subscribes to the symbol's trades and adds a row showing only the symbol. An
// instrument report fills in the id. Each trade then becomes a quote and updates the row's
// columns: id, symbol, tick count, last price, quantity and time.
TEST_F(OnlineExportTest, ASubscribedSymbolGetsARowItsIdAndItsTradesAsQuotes) {
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(gelvo_.calls, (std::vector<std::string>{"SubscribeTrades SBER"}));
  ASSERT_EQ(table_.rowCount(), 1);
  EXPECT_EQ(Row(0), (std::vector<QString>{"", "SBER", "", "", "", ""}));

  online_.OnInstrument("SBER", {2, 12345, 145});
  EXPECT_EQ(table_.Text(0, OnlineTable::kId), "12345");

  online_.OnTrade("SBER", Trade(101.25, 10));
  ASSERT_EQ(feeder_.quotes.size(), 1u);
  const auto& sent = feeder_.quotes[0];
  EXPECT_STREQ(sent.quote.symbol, "SBER");
  EXPECT_FLOAT_EQ(sent.quote.prices[4], 101.25f);
  EXPECT_EQ(sent.quote.volume, 10);
  // With the settings on exchange time, the quote's time equals the trade's date unchanged.
  EXPECT_EQ(sent.quote.time, static_cast<std::int32_t>(kMay4At1030)) << "the settings show exchange time";
  // 10:30 read on a UTC computer, shown in Moscow time (UTC+3 in 2016).
  ASSERT_TRUE(sent.calendar.has_value());
  EXPECT_EQ(sent.calendar->wHour, 13);
  EXPECT_EQ(sent.calendar->wMinute, 30);
  EXPECT_EQ(sent.calendar->wDay, 4);
  // The price is printed with the reported 2 decimals, and the time is the trade's own 10:30 in
  // day-month-year form.
  EXPECT_EQ(Row(0), (std::vector<QString>{"12345", "SBER", "1", "101.25", "10", "04-05-2016 10:30:00"}));

  online_.OnTrade("SBER", Trade(101.5, 3, kMay4At1030 + 61));
  // A second trade 61 seconds later raises the count to 2. Its price is padded to 101.50, and its
  // time reads 10:31:01.
  EXPECT_EQ(Row(0), (std::vector<QString>{"12345", "SBER", "2", "101.50", "3", "04-05-2016 10:31:01"}));

  online_.OnFeederSubscribe("GAZP");
  ASSERT_EQ(table_.rowCount(), 2) << "a second symbol is appended";
  EXPECT_EQ(table_.Text(1, OnlineTable::kSymbol), "GAZP");
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(table_.rowCount(), 2) << "a symbol asked for again keeps its row";
}

// The symbol's first reported zone, 85, is kept and the later 145 is ignored. The trade time moves
// by two hours into the settings zone, and 1 decimal prints 99 as "99.0".
TEST_F(OnlineExportTest, TheTimeMovesIntoTheSettingsZoneFromTheSymbolsExchangeZone) {
  settingsZone_ = kMoscowZone;
  online_.OnFeederSubscribe("VOD");
  online_.OnInstrument("VOD", {1, 7, 85});    // London: summer time in May
  online_.OnInstrument("VOD", {1, 7, 145});   // a later zone is ignored
  online_.OnTrade("VOD", Trade(99.0, 1));
  ASSERT_EQ(feeder_.quotes.size(), 1u);
  // 10:30 in London is 12:30 in Moscow.
  EXPECT_EQ(feeder_.quotes[0].quote.time, static_cast<std::int32_t>(kMay4At1030 + 2 * 3600));
  EXPECT_EQ(table_.Text(0, OnlineTable::kTime), "04-05-2016 12:30:00");
  EXPECT_EQ(table_.Text(0, OnlineTable::kLast), "99.0");
}

// Until the symbol's instrument is reported, the quote carries no calendar time and the price
// prints with no fraction.
TEST_F(OnlineExportTest, ASymbolWithoutInstrumentReportGoesOutWithoutCalendarTimeAndWithoutFraction) {
  online_.OnFeederSubscribe("SBER");
  online_.OnTrade("SBER", Trade(101.25, 10));
  ASSERT_EQ(feeder_.quotes.size(), 1u);
  EXPECT_FALSE(feeder_.quotes[0].calendar.has_value()) << "the server's own quote zone applies";
  EXPECT_EQ(Row(0), (std::vector<QString>{"", "SBER", "1", "101", "10", "04-05-2016 10:30:00"}));
  online_.OnInstrument("SBER", {2, 5, 0});
  online_.OnTrade("SBER", Trade(101.25, 10));
  EXPECT_EQ(table_.Text(0, OnlineTable::kLast), "101.25") << "the reported decimals from then on";
}

// An instrument reported before the subscription still fills the id when the row is created.
TEST_F(OnlineExportTest, ASymbolReportedBeforeItsSubscriptionShowsItsIdAtOnce) {
  online_.OnInstrument("SBER", {2, 12345, 145});
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(table_.Text(0, OnlineTable::kId), "12345");
}

// With no Gelvo, subscribing adds no row, and an empty name subscribes to nothing. With no feeder,
// a trade is not counted. A trade with an empty symbol sends nothing, but an unknown symbol's
// trade still goes out.
TEST_F(OnlineExportTest, NothingHappensWithoutGelvoOrFeederOrName) {
  online_.SetGelvo(nullptr);
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(table_.rowCount(), 0);
  online_.SetGelvo(&gelvo_);
  online_.OnFeederSubscribe("");
  EXPECT_TRUE(gelvo_.calls.empty());

  online_.OnFeederSubscribe("SBER");
  online_.SetFeeder(nullptr);
  online_.OnTrade("SBER", Trade(1, 1));
  EXPECT_EQ(table_.Text(0, OnlineTable::kTicks), "") << "without a feeder a trade is ignored, the table included";
  online_.SetFeeder(&feeder_);
  online_.OnTrade("", Trade(1, 1));
  online_.OnTrade("LKOH", Trade(1, 1));
  ASSERT_EQ(feeder_.quotes.size(), 1u) << "a trade without a row still goes to the server";
  EXPECT_STREQ(feeder_.quotes[0].quote.symbol, "LKOH");
}

// MarkNotFound puts "Not found!" in the tick column, and the next trade replaces it with a fresh
// count of 1.
TEST_F(OnlineExportTest, ANotFoundCountStartsAgainAtTheNextTrade) {
  online_.OnFeederSubscribe("SBER");
  table_.MarkNotFound("SBER");
  EXPECT_EQ(table_.Text(0, OnlineTable::kTicks), "Not found!");
  online_.OnTrade("SBER", Trade(1, 1));
  EXPECT_EQ(table_.Text(0, OnlineTable::kTicks), "1");
}

// A trade with a number no quote or table may carry goes nowhere; one whose
// quote the record or the server cannot carry is still counted in its row.
// The Log says why once for each symbol and reason, however often it recurs.
TEST_F(OnlineExportTest, ATradeGoesOnlyWhereItsNumbersCanBeCarriedAndTheLogSaysWhyOnce) {
  // Makes the feeder refuse prices the way the server does.
  feeder_.refuse = ServerRefuses;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Gelvo::TradeRec trade;
    bool counted;
    const char* why;  // a part of the Log line
  } cases[] = {
      {"NaN", Trade(nan, 1), false, "цена nan — не число или бесконечность"},
      {"infinity", Trade(inf, 1), false, "цена inf — не число или бесконечность"},
      {"minus infinity", Trade(-inf, 1), false, "цена -inf — не число или бесконечность"},
      {"beyond a float", Trade(1e300, 1), false, "цена 1e+300 — не число или бесконечность"},
      {"just beyond a float", Trade(1e39, 1), false, "цена 1e+39 — не число или бесконечность"},
      {"more than a day ahead", Trade(101.25, 1, static_cast<std::uint32_t>(kMay4At1030 + 60 + kDay + 1)), false,
       "её дата 05.05.2016 10:31:01 — более чем на сутки позже её прихода"},
      {"a negative price", Trade(-1, 1), true, "не передана в MetaStock: живая связь не передаёт цену -1"},
      {"past the quote's prices", Trade(500000, 1), true, "живая связь не передаёт цену 500000"},
      {"below the quote's ten-thousandths", Trade(0.00001, 1), true, "живая связь не передаёт цену 1e-05"},
      {"a quantity past the record's", Trade(101.25, 3000000000u), true,
       "котировка не вмещает количество 3000000000 или время 1462357800"},
  };
  // Each case with symbols of its own: a reason is told once for each symbol.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case gets its own symbols, S<i> and T<i>, so that a reason already logged for an
    // earlier case cannot hide this case's line.
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string symbol = "S" + std::to_string(i), other = "T" + std::to_string(i);
    online_.OnFeederSubscribe(symbol);
    const int row = table_.FindRow(symbol);
    log_.clear();
    const std::size_t quotes = feeder_.quotes.size();
    // The same bad trade is sent twice. Counted cases must then show 2 ticks, uncounted cases show
    // an empty cell, and the log holds a single line.
    online_.OnTrade(symbol, c.trade);
    online_.OnTrade(symbol, c.trade);
    EXPECT_EQ(feeder_.quotes.size(), quotes) << "nothing reached the server";
    EXPECT_EQ(table_.Text(row, OnlineTable::kTicks), c.counted ? "2" : "");
    ASSERT_EQ(log_.size(), 1u) << "told once";
    EXPECT_TRUE(log_[0].startsWith(QString::fromStdString("Сделка по " + symbol + " "))) << log_[0].toStdString();
    EXPECT_TRUE(log_[0].contains(QString::fromUtf8(c.why))) << log_[0].toStdString();
    // The same reason for another symbol adds exactly one more line.
    online_.OnTrade(other, c.trade);
    EXPECT_EQ(log_.size(), 2u) << "told once for each symbol";
    // A valid trade afterwards is still sent. Its price shows as "101" because this symbol has no
    // reported decimals.
    online_.OnTrade(symbol, Trade(101.25, 7));
    ASSERT_EQ(feeder_.quotes.size(), quotes + 1) << "a true trade still goes";
    EXPECT_EQ(feeder_.quotes.back().quote.volume, 7);
    EXPECT_EQ(table_.Text(row, OnlineTable::kLast), "101") << "the last true trade's price";
  }
}

// Over trades drawn at random, the server receives exactly the trades whose
// numbers it can carry, each with the broker's price in every field, and each
// row counts exactly the trades with true numbers.
TEST_F(OnlineExportTest, OverRandomTradesOnlyTrueNumbersTravel) {
  // A fresh seed is used on each run and is traced so a failure can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  feeder_.refuse = ServerRefuses;
  const std::vector<std::string> symbols = {"SBER", "GAZP", "LKOH"};
  for (const std::string& symbol : symbols) online_.OnFeederSubscribe(symbol);
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, 1e39, -1, -1e-3, 0, 1e-6, 429496.73, 5e5};
  std::map<std::string, int> counted;
  std::vector<std::pair<std::string, Gelvo::TradeRec>> fed;
  std::set<std::pair<std::string, int>> reasons;
  for (int i = 0; i < 3000; ++i) {
    const std::string& symbol = symbols[random() % symbols.size()];
    const std::uint64_t r = random();
    // One draw in three takes an odd price and the rest a uniform price. One in seven takes a full
    // 32-bit quantity and the rest 1 to 1000. One in eleven dates the trade more than a day past
    // now_, and the rest date it up to a day before.
    Gelvo::TradeRec trade = Trade(r % 3 == 0 ? odd[(r / 3) % std::size(odd)]
                                             : std::uniform_real_distribution<double>(0.0001, 400000)(random),
                                  r % 7 == 0 ? static_cast<std::uint32_t>(random()) : 1 + r % 1000,
                                  static_cast<std::uint32_t>(now_ + (r % 11 == 0 ? kDay + 1 + r % kDay : -(r % kDay))));
    // The test's own model of the rules. A trade counts when its price is finite as a float and
    // its date is at most a day ahead. A bad price is the reason recorded over a late date, so
    // each uncounted trade adds one reason.
    const bool trueNumbers = std::isfinite(static_cast<float>(trade.price)) && trade.date <= now_ + kDay;
    if (!trueNumbers) {
      reasons.emplace(symbol, std::isfinite(static_cast<float>(trade.price)) ? 1 : 0);
    } else {
      ++counted[symbol];
      DBCQuoteRec quote{};
      std::fill(std::begin(quote.prices), std::end(quote.prices), static_cast<float>(trade.price));
      // Among counted trades, a quantity too large for a signed 32-bit field is reason 2, checked
      // before the server's refusal, which is reason 3. Only what remains is expected to be fed.
      if (trade.qty > 2147483647u)
        reasons.emplace(symbol, 2);
      else if (ServerRefuses(quote))
        reasons.emplace(symbol, 3);
      else
        fed.emplace_back(symbol, trade);
    }
    online_.OnTrade(symbol, trade);
  }
  // The feeder must have received exactly the modelled trades, in order, each with the same
  // symbol, every price field and the same volume.
  ASSERT_EQ(feeder_.quotes.size(), fed.size());
  for (std::size_t i = 0; i < fed.size(); ++i) {
    const DBCQuoteRec& q = feeder_.quotes[i].quote;
    ASSERT_STREQ(q.symbol, fed[i].first.c_str());
    for (const float price : q.prices) ASSERT_EQ(price, static_cast<float>(fed[i].second.price));
    ASSERT_EQ(q.volume, static_cast<std::int32_t>(fed[i].second.qty));
  }
  // Rows follow subscription order. A symbol with no counted trades shows an empty tick cell.
  for (std::size_t row = 0; row < symbols.size(); ++row)
    EXPECT_EQ(table_.Text(static_cast<int>(row), OnlineTable::kTicks),
              counted[symbols[row]] > 0 ? QString::number(counted[symbols[row]]) : QString())
        << symbols[row];
  // One log line for each distinct pair of symbol and reason.
  EXPECT_EQ(log_.size(), reasons.size());
}

// Once the table holds kMaxRows, a new symbol gets no row, no subscription and one log line naming
// it. A symbol that already has a row still subscribes.
TEST_F(OnlineExportTest, TheTableRefusesNewSymbolsWhenFullWithALogLine) {
  for (int i = 0; i < OnlineTable::kMaxRows; ++i) online_.OnFeederSubscribe("S" + std::to_string(i));
  ASSERT_EQ(table_.rowCount(), OnlineTable::kMaxRows);
  gelvo_.calls.clear();
  online_.OnFeederSubscribe("ONE_TOO_MANY");
  EXPECT_EQ(table_.rowCount(), OnlineTable::kMaxRows);
  EXPECT_TRUE(gelvo_.calls.empty()) << "a refused symbol is not subscribed";
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_TRUE(log_[0].contains(QStringLiteral("ONE_TOO_MANY")));
  online_.OnFeederSubscribe("S7");
  EXPECT_EQ(gelvo_.calls, (std::vector<std::string>{"SubscribeTrades S7"})) << "known symbols still go through";
}

// The switch starts or stops the feeder and returns the panel text. With no feeder, switching on
// reports that export is not supported, while switching off still reads OFF. ErrorText wraps the
// server's message with OutsideText, and an empty message gives a generic text.
TEST_F(OnlineExportTest, TheSwitchStartsAndStopsTheServerWithThePanelTexts) {
  EXPECT_EQ(online_.Switch(true), QStringLiteral("Онлайн экспорт: ON"));
  EXPECT_EQ(online_.Switch(false), QStringLiteral("Онлайн экспорт: OFF"));
  EXPECT_EQ(online_.Switch(true), QStringLiteral("Онлайн экспорт: ON"));
  EXPECT_EQ(feeder_.calls, (std::vector<std::string>{"Start", "Stop", "Start"}));
  online_.SetFeeder(nullptr);
  EXPECT_EQ(online_.Switch(true), QStringLiteral("Online export is not supported!"));
  EXPECT_EQ(online_.Switch(false), QStringLiteral("Онлайн экспорт: OFF"));
  EXPECT_EQ(OnlineExport::ErrorText("Cannot bind"),
            QStringLiteral("Онлайн экспорт error: ") + OutsideText(QStringLiteral("Cannot bind")));
  EXPECT_EQ(OnlineExport::ErrorText(""), QStringLiteral("Онлайн экспорт: Error."));
}

}  // namespace
}  // namespace lumero
