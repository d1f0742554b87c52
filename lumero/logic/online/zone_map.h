#pragma once
// The instruments the broker has reported, by symbol: decimals, instrument id
// and exchange zone number. The first report of a symbol is kept for the
// rest of the run; later reports change nothing. Quotes and intraday history
// times look the symbol's exchange zone up here. GUI thread only.

#include <optional>
#include <string>
#include <unordered_map>

namespace lumero {

struct InstrumentEntry {
  int decimals = 0;
  int id = 0;
  int zone = 0;  // exchange zone number, never 0
};

class ZoneMap {
 public:
  // Stored in place of a reported zone number 0: Moscow time.
  static constexpr int kDefaultZone = 145;

  // Keeps the first report of a symbol (exact text, letter case included).
  // True when this report was the first.
  bool Add(const std::string& symbol, int decimals, int id, int zone);

  // The kept report, or null for a symbol never reported.
  const InstrumentEntry* Find(const std::string& symbol) const;
  // The exchange zone number of a reported symbol.
  std::optional<int> ZoneOf(const std::string& symbol) const;

 private:
  std::unordered_map<std::string, InstrumentEntry> entries_;
};

}  // namespace lumero
