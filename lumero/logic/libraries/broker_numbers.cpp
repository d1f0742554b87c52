#include "logic/libraries/broker_numbers.h"

#include <cmath>

namespace lumero {

namespace {

// Price files and quotes hold prices and volumes as float.
bool FloatHolds(double value) { return std::isfinite(static_cast<float>(value)); }

bool Ahead(std::uint32_t date, std::int64_t arrivedAt) { return std::int64_t{date} > arrivedAt + kBrokerAheadSeconds; }

}  // namespace

BrokerFault CandleFault(const Gelvo::CandleRec& candle, std::int64_t arrivedAt) {
  for (const double value : {candle.open, candle.high, candle.low, candle.close, candle.volume})
    if (!FloatHolds(value)) return BrokerFault::kNotNumber;
  if (candle.volume < 0) return BrokerFault::kNegativeVolume;
  if (Ahead(candle.date, arrivedAt)) return BrokerFault::kAhead;
  return BrokerFault::kNone;
}

BrokerFault TradeFault(const Gelvo::TradeRec& trade, std::int64_t arrivedAt) {
  // The quantity is a count of the protocol's own unsigned kind: any is one.
  if (!FloatHolds(trade.price)) return BrokerFault::kNotNumber;
  if (Ahead(trade.date, arrivedAt)) return BrokerFault::kAhead;
  return BrokerFault::kNone;
}

}  // namespace lumero
