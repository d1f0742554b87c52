#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "logic/history/candle_records.h"

namespace lumero {
namespace {

constexpr std::int64_t kMay4 = 1462320000;  // 2016-05-04 00:00:00 UTC
constexpr std::int64_t kHour = 3600;

Gelvo::CandleRec Candle(std::int64_t date, double price = 10) {
  Gelvo::CandleRec c{};
  c.open = price;
  c.high = price + 1;
  c.low = price - 1;
  c.close = price + 0.5;
  c.volume = 100;
  c.date = static_cast<std::uint32_t>(date);
  return c;
}

CandleTarget Intraday(int minutes) {
  CandleTarget t;
  t.periodicity = 'I';
  t.interval = minutes;
  return t;
}

std::vector<std::pair<int, int>> Stamps(const PriceRecords& r) {
  std::vector<std::pair<int, int>> out;
  for (const PriceRec& p : r.records) out.emplace_back(p.date, p.time);
  return out;
}

const auto kNoShift = [](std::int64_t) -> std::int64_t { return 0; };

TEST(MinutesPerBar, ByPeriodicity) {
  EXPECT_EQ(MinutesPerBar('D', 5), 1440);
  EXPECT_EQ(MinutesPerBar('W', 5), 10080);
  EXPECT_EQ(MinutesPerBar('M', 5), 43200);
  EXPECT_EQ(MinutesPerBar('I', 15), 15);
  EXPECT_EQ(MinutesPerBar('X', 15), 0);
  EXPECT_EQ(MinutesPerBar('d', 15), 0);
}

TEST(CandleRecords, StampsByPeriodicityAndCandleTime) {
  struct Case {
    const char* what;
    CandleTarget target;
    bool stampWithClose;
    std::int64_t shift;
    int date;
    int time;
  } cases[] = {
      {"hourly, open stamp", Intraday(60), false, 0, 1160504, 1000000},
      {"hourly, close stamp", Intraday(60), true, 0, 1160504, 1100000},
      {"15 minutes, open stamp", Intraday(15), false, 0, 1160504, 1030000},
      {"15 minutes, close stamp", Intraday(15), true, 0, 1160504, 1045000},
      {"hourly, shifted two hours back", Intraday(60), false, -7200, 1160504, 800000},
      {"hourly, shifted across midnight", Intraday(60), false, -11 * kHour, 1160503, 2300000},
      {"daily: date only, no shift or flooring", CandleTarget{}, true, -7200, 1160504, 0},
  };
  for (const Case& c : cases) {
    auto result = CandlesToPriceRecords({Candle(kMay4 + 10 * kHour + 37 * 60)}, c.target, c.stampWithClose,
                                        [&](std::int64_t) { return c.shift; });
    ASSERT_TRUE(result) << c.what;
    ASSERT_EQ(result->records.size(), 1u) << c.what;
    EXPECT_EQ(result->records[0].date, c.date) << c.what;
    EXPECT_EQ(result->records[0].time, c.time) << c.what;
  }
}

TEST(CandleRecords, PricesAreCopiedAndTheSpareFieldsZero) {
  auto result = CandlesToPriceRecords({Candle(kMay4, 12.25)}, CandleTarget{}, false, kNoShift);
  ASSERT_TRUE(result);
  const PriceRec& r = result->records.at(0);
  EXPECT_FLOAT_EQ(r.open, 12.25f);
  EXPECT_FLOAT_EQ(r.high, 13.25f);
  EXPECT_FLOAT_EQ(r.low, 11.25f);
  EXPECT_FLOAT_EQ(r.close, 12.75f);
  EXPECT_FLOAT_EQ(r.volume, 100.f);
  EXPECT_EQ(r.openInterest, 0.f);
  EXPECT_EQ(r.reserved, 0u);
}

TEST(CandleRecords, IntradayWithoutAPositiveIntervalIsRefused) {
  for (int interval : {0, -5}) {
    EXPECT_FALSE(CandlesToPriceRecords({Candle(kMay4)}, Intraday(interval), false, kNoShift)) << interval;
  }
  CandleTarget daily;
  daily.interval = 0;
  EXPECT_TRUE(CandlesToPriceRecords({Candle(kMay4)}, daily, false, kNoShift));
}

TEST(CandleRecords, IncrementalLoadStartsAtTheLastBarNotAfterTheStoredOne) {
  // The stored last bar is 09:00; the answer comes newest first.
  CandleTarget target = Intraday(60);
  target.firstTime = kMay4 - 30 * 24 * kHour;
  target.lastTime = kMay4 + 9 * kHour;
  std::vector<Gelvo::CandleRec> answer;
  for (int h : {11, 10, 9, 8, 7}) answer.push_back(Candle(kMay4 + h * kHour));
  auto result = CandlesToPriceRecords(answer, target, false, kNoShift);
  ASSERT_TRUE(result);
  EXPECT_EQ(Stamps(*result),
            (std::vector<std::pair<int, int>>{{1160504, 900000}, {1160504, 1000000}, {1160504, 1100000}}));
  EXPECT_EQ(result->newestTime, kMay4 + 11 * kHour);
  EXPECT_EQ(result->oldestTime, target.firstTime) << "the stored first bar stays the oldest";
}

TEST(CandleRecords, IncrementalAnswerOfOnlyOlderBarsOffersTheNewestOfThem) {
  CandleTarget target = Intraday(60);
  target.firstTime = kMay4;
  target.lastTime = kMay4 + 12 * kHour;
  auto result = CandlesToPriceRecords({Candle(kMay4 + 9 * kHour), Candle(kMay4 + 8 * kHour)}, target, false,
                                      kNoShift);
  ASSERT_TRUE(result);
  EXPECT_EQ(Stamps(*result), (std::vector<std::pair<int, int>>{{1160504, 900000}}));
  EXPECT_EQ(result->newestTime, target.lastTime);
}

TEST(CandleRecords, ZeroPricesAreSkipped) {
  std::vector<Gelvo::CandleRec> answer;
  for (int d = 0; d < 5; ++d) answer.push_back(Candle(kMay4 + d * 24 * kHour));
  answer[1].open = 0;
  answer[2].high = 0;
  answer[3].low = 0;
  answer[4].close = 0;
  CandleTarget target;
  target.reloadAll = true;
  auto result = CandlesToPriceRecords(answer, target, false, kNoShift);
  ASSERT_TRUE(result);
  EXPECT_EQ(Stamps(*result), (std::vector<std::pair<int, int>>{{1160504, 0}}));
  // A skipped bar still counts for the row's times, as it came from the broker.
  EXPECT_EQ(result->newestTime, kMay4 + 4 * 24 * kHour);
  Gelvo::CandleRec zeroVolume = Candle(kMay4);
  zeroVolume.volume = 0;
  EXPECT_EQ(CandlesToPriceRecords({zeroVolume}, target, false, kNoShift)->records.size(), 1u);
}

TEST(CandleRecords, FullReloadTakesEveryBarAndSetsBothTimes) {
  CandleTarget target;
  target.reloadAll = true;
  target.firstTime = kMay4 - 100 * 24 * kHour;  // what was stored before is forgotten
  target.lastTime = kMay4 + 100 * 24 * kHour;
  std::vector<Gelvo::CandleRec> answer;
  for (int d = 0; d < 3; ++d) answer.push_back(Candle(kMay4 + d * 24 * kHour));
  auto result = CandlesToPriceRecords(answer, target, false, kNoShift);
  ASSERT_TRUE(result);
  EXPECT_EQ(Stamps(*result), (std::vector<std::pair<int, int>>{{1160504, 0}, {1160505, 0}, {1160506, 0}}));
  EXPECT_EQ(result->oldestTime, kMay4);
  EXPECT_EQ(result->newestTime, kMay4 + 2 * 24 * kHour);
}

// The server's order of the candles is its own: oldest first, newest first or
// mixed, an answer gives the same records in date order.
TEST(CandleRecords, EveryOrderOfTheAnswerGivesTheSameRecordsInDateOrder) {
  std::vector<Gelvo::CandleRec> oldestFirst;
  for (int h = 6; h <= 12; ++h) oldestFirst.push_back(Candle(kMay4 + h * kHour, 10 + h));
  const std::vector<Gelvo::CandleRec> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
  std::vector<Gelvo::CandleRec> mixed = oldestFirst;
  std::swap(mixed[0], mixed[4]);
  std::swap(mixed[2], mixed[6]);
  std::swap(mixed[1], mixed[5]);

  CandleTarget incremental = Intraday(60);
  incremental.firstTime = kMay4;
  incremental.lastTime = kMay4 + 9 * kHour;
  CandleTarget full = Intraday(60);
  full.reloadAll = true;
  const struct {
    const char* what;
    CandleTarget target;
    int firstHour;  // of the first record offered
  } targets[] = {{"incremental", incremental, 9}, {"full", full, 6}};
  for (const auto& t : targets) {
    std::vector<std::pair<int, int>> expected;
    for (int h = t.firstHour; h <= 12; ++h) expected.emplace_back(1160504, h * 100000);
    const std::vector<Gelvo::CandleRec>* answers[] = {&oldestFirst, &newestFirst, &mixed};
    for (const auto* answer : answers) {
      SCOPED_TRACE(t.what);
      auto result = CandlesToPriceRecords(*answer, t.target, false, kNoShift, true);
      ASSERT_TRUE(result);
      EXPECT_EQ(Stamps(*result), expected);
      for (const PriceRec& r : result->records) EXPECT_EQ(r.open, 10.f + r.time / 100000) << r.time;
      EXPECT_EQ(result->newestTime, kMay4 + 12 * kHour);
      EXPECT_EQ(result->stamps.size(), answer->size());
      EXPECT_TRUE(std::is_sorted(result->stamps.begin(), result->stamps.end()));
    }
  }
}

TEST(CandleRecords, NoCandlesKeepTheRowTimes) {
  CandleTarget target;
  target.firstTime = kMay4;
  target.lastTime = kMay4 + 24 * kHour;
  auto result = CandlesToPriceRecords({}, target, false, kNoShift);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->records.empty());
  EXPECT_EQ(result->oldestTime, kMay4);
  EXPECT_EQ(result->newestTime, kMay4 + 24 * kHour);
}

// One candle no security may hold refuses its answer, wherever it stands in it;
// negative prices, zero volumes and dates up to a day after the answer are kept.
TEST(RefusedCandles, ACandleNoSecurityMayHoldRefusesItsAnswer) {
  const std::int64_t answered = kMay4 + 3 * 86400;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const auto with = [](auto change) {
    Gelvo::CandleRec c = Candle(kMay4);
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    Gelvo::CandleRec candle;
    const char* refusal;  // the part of the reason that names it; null: kept
  } cases[] = {
      {"ordinary", Candle(kMay4), nullptr},
      {"negative prices (a spread)", with([](auto& c) { c.open = c.close = -3.5, c.high = -1, c.low = -4; }), nullptr},
      {"zero volume", with([](auto& c) { c.volume = 0; }), nullptr},
      {"negative zero volume", with([](auto& c) { c.volume = -0.0; }), nullptr},
      {"a day after the answer", Candle(answered + 86400), nullptr},
      {"long ago", Candle(kMay4 - 40LL * 365 * 86400), nullptr},
      {"NaN open", with([&](auto& c) { c.open = nan; }), "цена или объём — не число или бесконечность"},
      {"infinite high", with([&](auto& c) { c.high = inf; }), "цена или объём — не число или бесконечность"},
      {"minus infinite low", with([&](auto& c) { c.low = -inf; }), "цена или объём — не число или бесконечность"},
      {"NaN close", with([&](auto& c) { c.close = nan; }), "цена или объём — не число или бесконечность"},
      {"NaN volume", with([&](auto& c) { c.volume = nan; }), "цена или объём — не число или бесконечность"},
      {"a close beyond a float", with([](auto& c) { c.close = 1e300; }), "цена или объём — не число или бесконечность"},
      {"negative volume", with([](auto& c) { c.volume = -5; }), "у свечи 04.05.2016 00:00:00 отрицательный объём -5"},
      {"a day and a second after the answer", Candle(answered + 86401), "более чем на сутки позже прихода ответа"},
      {"2038", Candle(2147483648LL), "свеча с датой 19.01.2038 03:14:08"},
      {"2100", Candle(4102444800LL), "свеча с датой 01.01.2100 00:00:00"},
      {"2106", Candle(4294967295LL), "свеча с датой 07.02.2106 06:28:15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Alone, and behind and before ordinary candles.
    const std::vector<std::vector<Gelvo::CandleRec>> answers = {
        {c.candle}, {Candle(kMay4 - 86400), c.candle}, {c.candle, Candle(kMay4 + 86400), Candle(kMay4 + 2 * 86400)}};
    for (const auto& answer : answers) {
      const QString refused = RefusedCandles(answer, answered);
      if (c.refusal == nullptr) {
        EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
        continue;
      }
      EXPECT_TRUE(refused.startsWith(QStringLiteral("Ответ сервера не записан: "))) << refused.toStdString();
      EXPECT_TRUE(refused.contains(QString::fromUtf8(c.refusal))) << refused.toStdString();
    }
  }
  EXPECT_TRUE(RefusedCandles({}, answered).isEmpty()) << "an answer without candles";
}

}  // namespace
}  // namespace lumero
