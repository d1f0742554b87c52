/*
 * Converts candles from Gelvo into price records for a chart target. Each candle's Unix time
 * becomes a packed date and, for intraday bars, a packed time. Candles are read in the given order
 * or reversed, as target.backward says, and the newest and oldest stamps are tracked. Unless the
 * target reloads everything, records before the last one at or before target.lastTime are dropped.
 */
#include "logic/candle_records.h"

#include "logic/exchange_time.h"

namespace lumero {

// Minutes in one bar: a day is 1440, a week 10080 and a month 43200 (thirty days); intraday bars
// use interval itself, and any other periodicity gives 0.
int MinutesPerBar(char periodicity, int interval) {
  switch (periodicity) {
    case 'D': return 1440;
    case 'W': return 10080;
    case 'M': return 43200;
    case 'I': return interval;
    default: return 0;
  }
}

std::optional<PriceRecords> CandlesToPriceRecords(const std::vector<Gelvo::CandleRec>& candles,
                                                  const CandleTarget& target, bool stampWithClose,
                                                  const std::function<std::int64_t(std::int64_t)>& shift) {
  const bool intraday = target.periodicity == 'I';
  // An intraday target without a positive interval would divide by zero in the flooring below, so
  // it gets no records.
  if (intraday && target.interval <= 0) return std::nullopt;
  const std::int64_t barSeconds = std::int64_t{target.interval} * 60;

  PriceRecords result;
  // The known range seeds newestTime and oldestTime, so the loop can only widen it.
  if (!target.reloadAll) {
    result.newestTime = target.lastTime;
    result.oldestTime = target.firstTime;
  }
  std::vector<PriceRec> all(candles.size());
  std::size_t start = 0;
  const std::size_t count = candles.size();
  for (std::size_t j = 0; j < count; ++j) {
    const Gelvo::CandleRec& c = target.backward ? candles[j] : candles[count - 1 - j];
    PriceRec& r = all[j];
    r = PriceRec{};
    r.open = static_cast<float>(c.open);
    r.high = static_cast<float>(c.high);
    r.low = static_cast<float>(c.low);
    r.close = static_cast<float>(c.close);
    r.volume = static_cast<float>(c.volume);

    std::int64_t t = c.date;
    if (intraday) {
      const std::int64_t moved = t + (shift ? shift(t) : 0);
      // Floor, also for a time moved before 1970.
      t = (moved >= 0 ? moved / barSeconds : -((-moved + barSeconds - 1) / barSeconds)) * barSeconds;
      if (stampWithClose) t += barSeconds;
    }
    SYSTEMTIME cal{};
    UnixToSystemTime(t, &cal);
    // The date is packed as years since 1900, then month, then day: 2024-03-15 gives 20240315 -
    // 19000000 = 1240315.
    r.date = cal.wYear * 10000 + cal.wMonth * 100 + cal.wDay - 19000000;
    // Intraday time is HHMMSS times ten, so 09:30:00 gives 930000; daily and longer bars get 0.
    r.time = intraday ? (cal.wHour * 10000 + cal.wMinute * 100 + cal.wSecond) * 10 : 0;
    result.stamps.emplace_back(r.date, r.time);

    if (t > result.newestTime) result.newestTime = t;
    // An oldestTime of 0 counts as unset, so the first stamp takes it.
    if (t < result.oldestTime || result.oldestTime == 0) result.oldestTime = t;
    // start ends at the last index whose time is at or before lastTime, so that bar is kept along
    // with the newer ones; on a full reload start stays 0.
    if (!target.reloadAll && t <= target.lastTime) start = j;
  }
  for (std::size_t j = start; j < count; ++j) {
    const PriceRec& r = all[j];
    // A candle with any zero price is left out of records, though its stamp is still in stamps and
    // in the time range.
    if (r.open == 0 || r.high == 0 || r.low == 0 || r.close == 0) continue;
    result.records.push_back(r);
  }
  return result;
}

}  // namespace lumero
