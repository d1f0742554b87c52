// Online export without a screen: the zone map, prices with the broker's
// decimals, quotes made of trades, the online table's rows and its bound.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_gelvo.h"
#include "local_zone.h"
#include "logic/online/online_export.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

constexpr std::uint32_t kMay4At1030 = 1462357800;  // 2016-05-04 10:30:00 UTC

// Keeps a copy of every quote, with its calendar time when it had one.
class CapturingFeeder final : public IDBCFeeder {
 public:
  struct Sent {
    DBCQuoteRec quote;
    std::optional<SYSTEMTIME> calendar;
  };
  int Start() override { return calls.push_back("Start"), 1; }
  int Stop() override { return calls.push_back("Stop"), 1; }
  int SendQuote(const DBCQuoteRec* quote) override {
    Sent sent{*quote, std::nullopt};
    if (quote->calendarTime != nullptr) sent.calendar = *quote->calendarTime;
    sent.quote.calendarTime = nullptr;
    quotes.push_back(sent);
    return 1;
  }
  int SetCallback(IDBCFeederCB*) override { return 1; }
  void Release() override {}
  std::vector<std::string> calls;
  std::vector<Sent> quotes;
};

Gelvo::TradeRec Trade(double price, std::uint32_t qty, std::uint32_t date = kMay4At1030) {
  Gelvo::TradeRec trade{};
  trade.date = date;
  trade.price = price;
  trade.qty = qty;
  return trade;
}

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

TEST(OnlineQuote, ATradeFillsAllPricesTheVolumeAndACutSymbolWithItsTimeIntact) {
  const std::string longName(130, 'X');
  const DBCQuoteRec quote = QuoteOfTrade(longName, Trade(101.25, 10), 1462357800);
  for (float price : quote.prices) EXPECT_FLOAT_EQ(price, 101.25f);
  EXPECT_EQ(quote.volume, 10);
  EXPECT_EQ(std::string(quote.symbol), std::string(127, 'X'));
  EXPECT_EQ(quote.symbol[127], '\0');
  EXPECT_EQ(quote.time, 1462357800);
  EXPECT_EQ(quote.calendarTime, nullptr);
}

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
  ExchangeClock clock_{[this] { return settingsZone_; },
                       [this](const std::string& symbol) { return instruments_.ZoneOf(symbol); }};
  std::vector<QString> log_;
  OnlineExport online_{table_, instruments_, clock_, [this](const QString& line) { log_.push_back(line); }};
  test::RecordingGelvo gelvo_;
  CapturingFeeder feeder_;
};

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
  EXPECT_EQ(sent.quote.time, static_cast<std::int32_t>(kMay4At1030)) << "the settings show exchange time";
  // 10:30 read on a UTC computer, shown in Moscow time (UTC+3 in 2016).
  ASSERT_TRUE(sent.calendar.has_value());
  EXPECT_EQ(sent.calendar->wHour, 13);
  EXPECT_EQ(sent.calendar->wMinute, 30);
  EXPECT_EQ(sent.calendar->wDay, 4);
  EXPECT_EQ(Row(0), (std::vector<QString>{"12345", "SBER", "1", "101.25", "10", "04-05-2016 10:30:00"}));

  online_.OnTrade("SBER", Trade(101.5, 3, kMay4At1030 + 61));
  EXPECT_EQ(Row(0), (std::vector<QString>{"12345", "SBER", "2", "101.50", "3", "04-05-2016 10:31:01"}));

  online_.OnFeederSubscribe("GAZP");
  ASSERT_EQ(table_.rowCount(), 2) << "a second symbol is appended";
  EXPECT_EQ(table_.Text(1, OnlineTable::kSymbol), "GAZP");
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(table_.rowCount(), 2) << "a symbol asked for again keeps its row";
}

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

TEST_F(OnlineExportTest, ASymbolReportedBeforeItsSubscriptionShowsItsIdAtOnce) {
  online_.OnInstrument("SBER", {2, 12345, 145});
  online_.OnFeederSubscribe("SBER");
  EXPECT_EQ(table_.Text(0, OnlineTable::kId), "12345");
}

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

TEST_F(OnlineExportTest, ANotFoundCountStartsAgainAtTheNextTrade) {
  online_.OnFeederSubscribe("SBER");
  table_.MarkNotFound("SBER");
  EXPECT_EQ(table_.Text(0, OnlineTable::kTicks), "Not found!");
  online_.OnTrade("SBER", Trade(1, 1));
  EXPECT_EQ(table_.Text(0, OnlineTable::kTicks), "1");
}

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
