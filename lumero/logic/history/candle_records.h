#pragma once
// Broker candles turned into the price records of one MetaStock security.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gelvo/records.h"
#include "msfl/records.h"

namespace lumero {

// Minutes per bar of a periodicity: 'D' 1440, 'W' 10080, 'M' 43200, 'I' the
// interval, any other 0.
int MinutesPerBar(char periodicity, int interval);

// What the conversion needs of a history row.
struct CandleTarget {
  char periodicity = 'D';
  int interval = 0;            // minutes, intraday
  bool reloadAll = false;      // the security is cleared before writing
  std::int64_t firstTime = 0;  // Unix seconds of the stored first and last bars
  std::int64_t lastTime = 0;
};

struct PriceRecords {
  // The records to add, in date order whatever the order of the answer: from
  // the last one not after the stored last bar (every one on a full reload),
  // without those with a zero price.
  std::vector<PriceRec> records;
  std::int64_t newestTime = 0;  // the row's first and last times after writing
  std::int64_t oldestTime = 0;
  // Date and time of every candle in date order, those skipped too; only when asked for.
  std::vector<std::pair<int, int>> stamps;
};

// Why an answer cannot be written, as its row and the Log tell it; empty when
// it can. One candle that no security may hold (CandleFault: no number, a
// negative volume, a date more than a day after answeredAt, the answer's
// arrival in Unix seconds) refuses the whole answer. Every date the
// protocol can carry (1970 to 2106, moved by a zone) is one a price file
// holds, so a date is held to the answer's time alone.
QString RefusedCandles(const std::vector<Gelvo::CandleRec>& candles, std::int64_t answeredAt);

// Converts an answer. Intraday bars are moved by shift(candle time) seconds,
// floored to the interval and, with stampWithClose, stamped with their end;
// other bars keep their date and get time 0. withStamps fills stamps (the
// candle dump). nullopt for an intraday target whose interval is not positive.
std::optional<PriceRecords> CandlesToPriceRecords(const std::vector<Gelvo::CandleRec>& candles,
                                                  const CandleTarget& target, bool stampWithClose,
                                                  const std::function<std::int64_t(std::int64_t)>& shift,
                                                  bool withStamps = false);

}  // namespace lumero
