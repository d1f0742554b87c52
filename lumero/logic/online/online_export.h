#pragma once
// Online export: the quote server's switch, the symbols live-link clients ask
// for (subscribed in Gelvo and shown in the online table), the instrument
// reports and each trade turned into one quote for the server. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "gelvo/IGelvo.h"
#include "logic/history/exchange_time.h"
#include "logic/libraries/library_events.h"
#include "logic/online/online_table.h"
#include "logic/online/zone_map.h"
#include "quillon/dbc_feeder.h"

namespace lumero {

// The quote of one trade: its price in all five prices, its quantity, the
// name cut to the 127 characters the record holds, the given time, no
// calendar time. nullopt where the record's 32-bit signed volume or time
// cannot hold the trade's quantity or the time.
std::optional<DBCQuoteRec> QuoteOfTrade(const std::string& name, const Gelvo::TradeRec& trade, std::int64_t time);

class OnlineExport {
 public:
  using LogLine = std::function<void(const QString& line)>;
  // Unix seconds by this computer's clock.
  using Now = std::function<std::int64_t()>;

  // clock: gives symbol shifts and zones from instruments. now: when a trade came; by default the system's clock.
  OnlineExport(OnlineTable& table, ZoneMap& instruments, ExchangeClock& clock, LogLine log, Now now = {});

  void SetGelvo(Gelvo::IGelvo* gelvo) noexcept { gelvo_ = gelvo; }
  void SetFeeder(IDBCFeeder* feeder) noexcept { feeder_ = feeder; }

  // Starts or stops the quote server; the text for the status panel.
  // Without a server the text is the one to show the user as well.
  QString Switch(bool on);
  // The panel text of a server error; an empty text stands for none.
  static QString ErrorText(const std::string& text);

  // A live-link client asked for the symbol.
  void OnFeederSubscribe(const std::string& symbol);
  // Gelvo resolved a name: the row's id, and the first report in the map.
  void OnInstrument(const std::string& code, const InstrumentInfo& info);
  // One trade: sent to the server as a quote and counted in the symbol's row.
  // A trade with a number no quote or table may carry (TradeFault) goes
  // nowhere; one whose quote the record or the server cannot carry is only
  // counted. Either way the Log says why, once for each symbol and reason.
  void OnTrade(const std::string& name, const Gelvo::TradeRec& trade);

 private:
  enum class Refusal { kNotNumber, kAhead, kRecord, kServer };
  void TellOnce(const std::string& name, Refusal refusal, const QString& why);

  OnlineTable& table_;
  ZoneMap& instruments_;
  ExchangeClock& clock_;
  LogLine log_;
  Now now_;
  std::set<std::pair<std::string, Refusal>> told_;
  Gelvo::IGelvo* gelvo_ = nullptr;
  IDBCFeeder* feeder_ = nullptr;
};

}  // namespace lumero
