#include "logic/online/online_export.h"

#include <algorithm>
#include <cstring>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"

namespace lumero {

DBCQuoteRec QuoteOfTrade(const std::string& name, const Gelvo::TradeRec& trade, std::int32_t time) {
  DBCQuoteRec quote{};
  std::fill(std::begin(quote.prices), std::end(quote.prices), static_cast<float>(trade.price));
  quote.volume = static_cast<std::int32_t>(trade.qty);
  const std::size_t length = std::min(name.size(), sizeof quote.symbol - 1);
  std::memcpy(quote.symbol, name.data(), length);
  quote.time = time;
  return quote;
}

OnlineExport::OnlineExport(OnlineTable& table, ZoneMap& instruments, ExchangeClock& clock, LogLine log)
    : table_(table), instruments_(instruments), clock_(clock), log_(std::move(log)) {}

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
  if (const InstrumentEntry* known = instruments_.Find(symbol)) table_.SetInstrument(row, known->id, known->decimals);
}

void OnlineExport::OnInstrument(const std::string& code, const InstrumentInfo& info) {
  const int row = table_.FindRow(code);
  if (row >= 0) table_.SetInstrument(row, info.id, info.decimals);
  instruments_.Add(code, info.decimals, info.id, info.winTimezone);
}

void OnlineExport::OnTrade(const std::string& name, const Gelvo::TradeRec& trade) {
  if (feeder_ == nullptr || name.empty()) return;
  const std::int64_t time = std::int64_t{trade.date} + clock_.ZoneShiftOfSymbol(name, kZoneOfSettings, trade.date);
  DBCQuoteRec quote = QuoteOfTrade(name, trade, static_cast<std::int32_t>(time));

  SYSTEMTIME utc{};
  const bool hasCalendar = UnixToSystemTime(time, &utc);
  // The record's wall-clock reading, taken as the computer's own zone, in the
  // instrument's exchange zone. Without a known zone the server uses its own.
  TIME_ZONE_INFORMATION exchange{};
  SYSTEMTIME calendar{};
  if (hasCalendar && clock_.GetZoneOfSymbol(name, &exchange) &&
      ConvertTimeZone(&utc, &clock_.LocalZone(), &calendar, &exchange))
    quote.calendarTime = &calendar;
  feeder_->SendQuote(&quote);

  const int row = table_.FindRow(name);
  if (row >= 0 && hasCalendar) table_.AddTrade(row, trade.price, trade.qty, utc);
}

}  // namespace lumero
