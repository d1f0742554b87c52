// The one rule for the broker's numbers, over numbers drawn from every
// magnitude: a candle and a trade judge the same price and the same date
// alike, and what passes is what a float holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "logic/libraries/broker_numbers.h"

namespace lumero {
namespace {

constexpr std::int64_t kArrived = 1717243200;  // 2024-06-01 12:00:00 UTC

// This candle passes every check: equal finite prices, a positive volume and a date an hour before
// kArrived. A test can change one field and see only that field's fault.
Gelvo::CandleRec Candle() {
  Gelvo::CandleRec c{};
  c.open = c.high = c.low = c.close = 100.5;
  c.volume = 1000;
  c.date = kArrived - 3600;
  return c;
}

// This is the trade counterpart of Candle: every field is valid, so only the field a test changes
// can cause a fault.
Gelvo::TradeRec Trade() {
  Gelvo::TradeRec t{};
  t.price = 100.5;
  t.qty = 10;
  t.date = kArrived - 3600;
  return t;
}

// Numbers a hostile or broken broker may send, then doubles of any bit pattern.
class BrokerNumbers {
 public:
  // The generator is seeded, so a failing run can be repeated from the seed printed in its trace.
  explicit BrokerNumbers(unsigned seed) : random_(seed) {}
  // One draw in four picks a fixed edge value and one in four a uniform double in [-1e6, 1e6). The
  // remaining half reinterpret 64 random bits as a double, which reaches NaN payloads, infinities,
  // subnormals and every exponent.
  double Next() {
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e300, -1e300, 1e39, -1e39, 3.4028234663852886e38, 3.4028235677973366e38,
                                     -1, 0, -0.0, 1e-320, 429496.7295, 429496.73, 1e-5,
                                     std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
    const std::uint64_t pick = random_();
    // Dividing by 4 before taking the index means the branch choice and the edge-value choice use
    // different parts of the same draw.
    if (pick % 4 == 0) return special[(pick / 4) % std::size(special)];
    if (pick % 4 == 1) return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
    std::uint64_t bits = random_();
    double value;
    // memcpy moves the bit pattern into a double without a pointer cast, and every 64-bit pattern
    // is some double.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  std::mt19937_64 random_;
};

// This is the rule under test: a value passes when its conversion to float is finite. NaN and the
// infinities fail, while 1e-320 passes because it rounds to a float zero.
bool FloatHolds(double value) { return std::isfinite(static_cast<float>(value)); }

TEST(BrokerNumbers, ACandleAndATradeJudgeTheSamePriceAlikeAndPassWhatAFloatHolds) {
  // A new seed is drawn each run and traced, so any failure can be rerun with the same numbers.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  BrokerNumbers numbers(seed);
  for (int i = 0; i < 20000; ++i) {
    const double value = numbers.Next();
    SCOPED_TRACE(testing::Message() << "value " << value);
    const BrokerFault expected = FloatHolds(value) ? BrokerFault::kNone : BrokerFault::kNotNumber;
    Gelvo::TradeRec trade = Trade();
    trade.price = value;
    ASSERT_EQ(TradeFault(trade, kArrived), expected);
    // Member pointers let one loop set each of the four prices in turn on a fresh candle, so each
    // field is judged alone.
    double Gelvo::CandleRec::* const prices[] = {&Gelvo::CandleRec::open, &Gelvo::CandleRec::high,
                                                &Gelvo::CandleRec::low, &Gelvo::CandleRec::close};
    for (double Gelvo::CandleRec::* price : prices) {
      Gelvo::CandleRec candle = Candle();
      candle.*price = value;
      ASSERT_EQ(CandleFault(candle, kArrived), expected);
    }
    // A volume must also not be below 0 (-0 is none).
    Gelvo::CandleRec candle = Candle();
    candle.volume = value;
    // NaN and non-float values report kNotNumber ahead of any sign check. For -0.0 the test "< 0"
    // is false, so -0 passes, while -1 gives kNegativeVolume.
    ASSERT_EQ(CandleFault(candle, kArrived), !FloatHolds(value) ? BrokerFault::kNotNumber
                                             : value < 0          ? BrokerFault::kNegativeVolume
                                                                  : BrokerFault::kNone);
  }
}

TEST(BrokerNumbers, ACandleAndATradeJudgeTheSameDateAlike) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The edge dates are zero, kArrived, the last accepted and the first rejected second around
  // kArrived + kBrokerAheadSeconds, and the tops of the signed and unsigned 32-bit ranges. The
  // last two become negative if read as signed 32-bit.
  std::vector<std::uint32_t> dates = {0, 1, static_cast<std::uint32_t>(kArrived),
                                      static_cast<std::uint32_t>(kArrived + kBrokerAheadSeconds),
                                      static_cast<std::uint32_t>(kArrived + kBrokerAheadSeconds + 1), 2147483647u,
                                      2147483648u, 4294967295u};
  for (int i = 0; i < 2000; ++i) dates.push_back(static_cast<std::uint32_t>(random()));
  for (int i = 0; i < 2000; ++i)
    dates.push_back(static_cast<std::uint32_t>(kArrived + std::uniform_int_distribution<int>(-200000, 200000)(random)));
  for (const std::uint32_t date : dates) {
    SCOPED_TRACE(testing::Message() << "date " << date);
    // The date is widened to 64 bits before the comparison. Dates up to kArrived +
    // kBrokerAheadSeconds pass, one second more gives kAhead, and there is no lower bound, so 0
    // passes.
    const BrokerFault expected =
        std::int64_t{date} <= kArrived + kBrokerAheadSeconds ? BrokerFault::kNone : BrokerFault::kAhead;
    Gelvo::CandleRec candle = Candle();
    candle.date = date;
    Gelvo::TradeRec trade = Trade();
    trade.date = date;
    ASSERT_EQ(CandleFault(candle, kArrived), expected);
    ASSERT_EQ(TradeFault(trade, kArrived), expected);
  }
}

}  // namespace
}  // namespace lumero
