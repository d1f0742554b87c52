#pragma once
// The one rule for numbers from the broker, checked where candles and trades
// enter the program: a record with a number that no price file, quote or
// table can carry as it was sent goes no further. Negative prices pass:
// spreads and some futures have them.

#include <cstdint>

#include "gelvo/records.h"

namespace lumero {

// A date may be a day ahead of the moment its record came: broker times are
// the exchange's wall-clock time read as UTC, and the newest bar may be
// stamped with its end.
inline constexpr std::int64_t kBrokerAheadSeconds = 86400;

enum class BrokerFault {
  kNone,
  kNotNumber,       // a price or volume that is no number or infinite, also once narrowed to float
  kNegativeVolume,  // a volume below 0
  kAhead,           // a date more than kBrokerAheadSeconds after arrivedAt
};

// arrivedAt: when the record came, Unix seconds by this computer's clock (the
// broker's records carry no time of their own). The first fault found.
BrokerFault CandleFault(const Gelvo::CandleRec& candle, std::int64_t arrivedAt);
BrokerFault TradeFault(const Gelvo::TradeRec& trade, std::int64_t arrivedAt);

}  // namespace lumero
