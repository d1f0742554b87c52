/*
 * Converts broker candles into price records: MinutesPerBar gives a bar's length by periodicity,
 * RefusedCandles words the first candle the broker-number rules fault, and CandlesToPriceRecords
 * stamps the candles, sorts them by time and keeps those the target does not already hold up to
 * its last bar.
 */
#include "logic/history/candle_records.h"

#include <algorithm>

#include "logic/history/exchange_time.h"
#include "logic/libraries/broker_numbers.h"

namespace lumero {

int MinutesPerBar(char periodicity, int interval) {
  switch (periodicity) {
    case 'D': return 1440;
    case 'W': return 10080;
    case 'M': return 43200;
    // Intraday bars take the interval as given; an unknown periodicity gives 0.
    case 'I': return interval;
    default: return 0;
  }
}

namespace {

QString CandleTime(std::int64_t time) { return QString::fromStdString(DateText(time) + " " + TimeText(time)); }

}  // namespace

QString RefusedCandles(const std::vector<Gelvo::CandleRec>& candles, std::int64_t answeredAt) {
  const QString refused = QStringLiteral("Ответ сервера не записан: ");
  for (const Gelvo::CandleRec& c : candles) {
    // Stops at the first faulty candle; an empty result means no candle was faulted.
    switch (CandleFault(c, answeredAt)) {
      case BrokerFault::kNone:
        continue;
      case BrokerFault::kNotNumber:
        return refused + QStringLiteral("у свечи %1 цена или объём — не число или бесконечность").arg(CandleTime(c.date));
      case BrokerFault::kNegativeVolume:
        return refused + QStringLiteral("у свечи %1 отрицательный объём %2").arg(CandleTime(c.date)).arg(c.volume);
      case BrokerFault::kAhead:
        return refused + QStringLiteral("свеча с датой %1 — более чем на сутки позже прихода ответа").arg(CandleTime(c.date));
    }
  }
  return {};
}

std::optional<PriceRecords> CandlesToPriceRecords(const std::vector<Gelvo::CandleRec>& candles,
                                                  const CandleTarget& target, bool stampWithClose,
                                                  const std::function<std::int64_t(std::int64_t)>& shift,
                                                  bool withStamps) {
  const bool intraday = target.periodicity == 'I';
  // An intraday target without a positive interval cannot be cut into bars, so the whole answer
  // gives nullopt.
  if (intraday && target.interval <= 0) return std::nullopt;
  // Used only for intraday targets; interval 5 gives 300 seconds.
  const std::int64_t barSeconds = std::int64_t{target.interval} * 60;

  struct Stamped {
    std::int64_t time;
    PriceRec record;
  };
  std::vector<Stamped> all;
  all.reserve(candles.size());
  for (const Gelvo::CandleRec& c : candles) {
    Stamped s{};
    PriceRec& r = s.record;
    r.open = static_cast<float>(c.open);
    r.high = static_cast<float>(c.high);
    r.low = static_cast<float>(c.low);
    r.close = static_cast<float>(c.close);
    r.volume = static_cast<float>(c.volume);

    std::int64_t t = c.date;
    if (intraday) {
      // shift gives the seconds added before the time is cut to a bar; with no shift nothing
      // moves.
      const std::int64_t moved = t + (shift ? shift(t) : 0);
      // Floor, also for a time moved before 1970.
      t = (moved >= 0 ? moved / barSeconds : -((-moved + barSeconds - 1) / barSeconds)) * barSeconds;
      // The bar is then stamped with its end: 900 becomes 1200.
      if (stampWithClose) t += barSeconds;
    }
    SYSTEMTIME cal{};
    UnixToSystemTime(t, &cal);
    // The date is (year − 1900) * 10000 + month * 100 + day.
    r.date = cal.wYear * 10000 + cal.wMonth * 100 + cal.wDay - 19000000;
    // Intraday time is HHMMSS times ten, so 14:35:00 gives 1435000; daily and longer bars carry 0.
    r.time = intraday ? (cal.wHour * 10000 + cal.wMinute * 100 + cal.wSecond) * 10 : 0;
    s.time = t;
    all.push_back(s);
  }
  // The server may send its candles in any order; the security's merge rules
  // take new bars in date order (equal times keep the answer's order).
  std::stable_sort(all.begin(), all.end(), [](const Stamped& a, const Stamped& b) { return a.time < b.time; });

  PriceRecords result;
  // For a partial update the range starts from what the target already holds, so the loop below
  // can only widen it.
  if (!target.reloadAll) {
    result.newestTime = target.lastTime;
    result.oldestTime = target.firstTime;
  }
  std::size_t start = 0;
  if (withStamps) result.stamps.reserve(all.size());
  for (std::size_t j = 0; j < all.size(); ++j) {
    const std::int64_t t = all[j].time;
    if (withStamps) result.stamps.emplace_back(all[j].record.date, all[j].record.time);
    if (t > result.newestTime) result.newestTime = t;
    // oldestTime 0 means not set yet, so the first candle sets it.
    if (t < result.oldestTime || result.oldestTime == 0) result.oldestTime = t;
    // start ends at the last candle at or before lastTime: that bar is kept and those before it
    // are skipped. With lastTime 1200 and sorted times 900, 1200, 1500, start is 1.
    if (!target.reloadAll && t <= target.lastTime) start = j;
  }
  result.records.reserve(all.size() - start);
  for (std::size_t j = start; j < all.size(); ++j) {
    const PriceRec& r = all[j].record;
    // A candle with any zero price is left out of records, though its stamp and its time in the
    // range are already counted.
    if (r.open == 0 || r.high == 0 || r.low == 0 || r.close == 0) continue;
    result.records.push_back(r);
  }
  return result;
}

}  // namespace lumero
