#pragma once
// The writing of one history answer into the security of its row.

#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "logic/history/history_table.h"
#include "logic/libraries/library_events.h"
#include "quillon/portfolio.h"

namespace lumero {

// How a history answer is written.
struct HistoryWriteOptions {
  // When the answer came, in Unix seconds by this computer's clock: the
  // broker's answers carry no time of their own.
  std::int64_t answeredAt = std::time(nullptr);
  bool stampWithClose = true;  // intraday bars carry their end time
  // Seconds added to an intraday candle time of a symbol.
  std::function<std::int64_t(const std::string& symbol, std::int64_t time)> zoneShift;
  // Tick-count lines, and why an answer was not written, for the log page.
  std::function<void(const QString& line)> log;
  // The candle dump of each written answer, when wanted.
  std::function<void(const std::string& text)> dump;
};

// What came of a write: the row's new state (Done, Failed or Locked) and, when
// it failed, why.
struct HistoryWriteResult {
  int state = kHistoryDone;
  QString errorText;
};

// Writes the answer's candles into the security of row, in date order
// whatever the server's order; a reload-all answer replaces every stored bar
// (one without a bar to write leaves the security as it was). An answer that
// RefusedCandles refuses is not written at all: the row fails with its
// reason, which the log tells too. The security is checked again first: gone
// from its folder, or another at its place, it is not touched. A written
// row's first and last times become those written.
HistoryWriteResult WriteHistoryAnswer(IMetaStockPortfolioGroup& group, HistoryRow& row, const HistoryBlock& block,
                                      const HistoryWriteOptions& options);

}  // namespace lumero
