/*
 * Turns broker events into quote-server traffic and online-table updates. OnFeederSubscribe gives
 * a requested symbol a table row and a Gelvo trade subscription. OnInstrument fills ids into rows
 * and into the zone map. OnTrade checks each trade, shifts its time into the symbol's zone and
 * builds a DBCQuoteRec for the feeder; it then counts the trade in the symbol's row. Gelvo and the
 * feeder come through the setters: until they are set, subscriptions and trades are dropped. The
 * told_ set is shared by every refusal path, so the Log gets one line per symbol and reason.
 */
#include "logic/online/online_export.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "logic/libraries/broker_numbers.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"

namespace lumero {

// Range checks come first because the record's volume and time are 32-bit signed. A quantity of
// 3000000000 exceeds 2147483647, so the result is nullopt.
std::optional<DBCQuoteRec> QuoteOfTrade(const std::string& name, const Gelvo::TradeRec& trade, std::int64_t time) {
  if (!std::in_range<std::int32_t>(trade.qty) || !std::in_range<std::int32_t>(time)) return std::nullopt;
  DBCQuoteRec quote{};
  std::fill(std::begin(quote.prices), std::end(quote.prices), static_cast<float>(trade.price));
  quote.volume = static_cast<std::int32_t>(trade.qty);
  // The record is zero-initialised and at most size-1 bytes are copied, so the symbol always keeps
  // a terminating zero.
  const std::size_t length = std::min(name.size(), sizeof quote.symbol - 1);
  std::memcpy(quote.symbol, name.data(), length);
  quote.time = static_cast<std::int32_t>(time);
  return quote;
}

// An empty Now is replaced by std::time, so now_ can always be called in OnTrade.
OnlineExport::OnlineExport(OnlineTable& table, ZoneMap& instruments, ExchangeClock& clock, LogLine log, Now now)
    : table_(table),
      instruments_(instruments),
      clock_(clock),
      log_(std::move(log)),
      now_(now ? std::move(now) : Now([] { return static_cast<std::int64_t>(std::time(nullptr)); })) {}

// Turning off reports OFF even with no feeder; only turning on needs one.
QString OnlineExport::Switch(bool on) {
  if (on) {
    if (feeder_ == nullptr) return QStringLiteral("Online export is not supported!");
    feeder_->Start();
    return QStringLiteral("Онлайн экспорт: ON");
  }
  if (feeder_ != nullptr) feeder_->Stop();
  return QStringLiteral("Онлайн экспорт: OFF");
}

QString OnlineExport::ErrorText(const std::string& text) {
  if (text.empty()) return QStringLiteral("Онлайн экспорт: Error.");
  return QStringLiteral("Онлайн экспорт error: ") + OutsideText(AnsiToQString(text));
}

// Without Gelvo nothing happens, not even a row. A symbol asked for again reuses its row and is
// subscribed again. When the table is full the symbol is only logged, not subscribed.
void OnlineExport::OnFeederSubscribe(const std::string& symbol) {
  if (symbol.empty() || gelvo_ == nullptr) return;
  int row = table_.FindRow(symbol);
  if (row < 0) {
    row = table_.AppendRow(symbol);
    if (row < 0) {
      if (log_)
        log_(QStringLiteral("Таблица онлайн-данных заполнена: %1 не подписан").arg(OutsideText(AnsiToQString(symbol))));
      return;
    }
  }
  gelvo_->SubscribeTrades(symbol.c_str());
  // An instrument reported before the request fills the new row's id at once.
  if (const InstrumentEntry* known = instruments_.Find(symbol)) table_.SetInstrument(row, known->id, known->decimals);
}

// The row takes every report, but the map keeps only the first (ZoneMap::Add), so the two can
// differ after a second report.
void OnlineExport::OnInstrument(const std::string& code, const InstrumentInfo& info) {
  const int row = table_.FindRow(code);
  if (row >= 0) table_.SetInstrument(row, info.id, info.decimals);
  instruments_.Add(code, info.decimals, info.id, info.winTimezone);
}

void OnlineExport::OnTrade(const std::string& name, const Gelvo::TradeRec& trade) {
  if (feeder_ == nullptr || name.empty()) return;
  const QString price = QString::number(trade.price, 'g', 10);
  // The fault check gets the arrival time by this computer's clock, so a trade dated too far after
  // that is refused.
  switch (TradeFault(trade, now_())) {
    case BrokerFault::kNone:
    case BrokerFault::kNegativeVolume:  // never: a trade's quantity is unsigned
      break;
    case BrokerFault::kNotNumber:
      return TellOnce(name, Refusal::kNotNumber,
                      QStringLiteral("пропущена: цена %1 — не число или бесконечность").arg(price));
    case BrokerFault::kAhead:
      return TellOnce(name, Refusal::kAhead,
                      QStringLiteral("пропущена: её дата %1 — более чем на сутки позже её прихода")
                          .arg(QString::fromStdString(DateText(trade.date) + " " + TimeText(trade.date))));
  }
  // The sum is computed in 64 bits, so it cannot overflow before QuoteOfTrade checks the 32-bit
  // range.
  const std::int64_t time = std::int64_t{trade.date} + clock_.ZoneShiftOfSymbol(name, kZoneOfSettings, trade.date);
  SYSTEMTIME utc{};
  // Without a calendar reading the quote carries no calendar time, and the row is not updated.
  const bool hasCalendar = UnixToSystemTime(time, &utc);
  if (std::optional<DBCQuoteRec> quote = QuoteOfTrade(name, trade, time)) {
    // The record's wall-clock reading, taken as the computer's own zone, in the
    // instrument's exchange zone. Without a known zone the server uses its own.
    TIME_ZONE_INFORMATION exchange{};
    SYSTEMTIME calendar{};
    // calendarTime is set only when the zone is known and the conversion succeeds. It points at a
    // block-local value that lives until SendQuote returns.
    if (hasCalendar && clock_.GetZoneOfSymbol(name, &exchange) &&
        ConvertTimeZone(&utc, &clock_.LocalZone(), &calendar, &exchange))
      quote->calendarTime = &calendar;
    // A zero result is taken as the server refusing the quote.
    if (feeder_->SendQuote(&*quote) == 0)
      TellOnce(name, Refusal::kServer, QStringLiteral("не передана в MetaStock: живая связь не передаёт цену %1").arg(price));
  } else {
    // A trade the record cannot hold is logged but still counted in the row below.
    TellOnce(name, Refusal::kRecord,
             QStringLiteral("не передана в MetaStock: котировка не вмещает количество %1 или время %2")
                 .arg(trade.qty)
                 .arg(time));
  }

  // The row is updated whether or not the quote reached the server.
  const int row = table_.FindRow(name);
  if (row >= 0 && hasCalendar) table_.AddTrade(row, trade.price, trade.qty, utc);
}

// The pair is recorded before log_ is checked, so a refusal seen without a log is never reported
// later either.
void OnlineExport::TellOnce(const std::string& name, Refusal refusal, const QString& why) {
  if (!told_.emplace(name, refusal).second || !log_) return;
  const QString symbol = AnsiToQString(name);
  log_(QStringLiteral("Сделка по %1 %2. Следующие такие сделки по %1 в Log не сообщаются.").arg(symbol, why));
}

}  // namespace lumero
