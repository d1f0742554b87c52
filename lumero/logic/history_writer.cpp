/*
 * Writes one history answer into the file of its row's security and reports the outcome instead of
 * setting a row state. The row's folder path and index find the file again, which must still hold
 * the same security. The candles are converted to price records, and the file is loaded, cleared
 * on a full reload that brought records, extended and saved. On any failure the file is released,
 * the row's dataFault is set, and the result carries Failed or Locked with a text. Success returns
 * a default result and moves the row's first and last times.
 */
#include "logic/history_writer.h"

#include <ctime>

#include "logic/candle_records.h"

namespace lumero {
namespace {

// Each call logs the ticks since the previous mark and moves the mark, so each step of the write
// is timed on its own.
QString Ticks(const char* what, std::clock_t& since) {
  const std::clock_t now = std::clock();
  QString line = QStringLiteral("GelvoHistory: %1: %2").arg(QLatin1String(what)).arg(static_cast<long long>(now - since));
  since = now;
  return line;
}

}  // namespace

// Only the row's dataFault and bar times change here; the caller receives the state in the result.
HistoryWriteResult WriteHistoryAnswer(IMetaStockPortfolioGroup& group, CHistoryQuery& row, const HistoryBlock& block,
                                      const HistoryWriteOptions& options) {
  const auto log = [&](const QString& line) {
    if (options.log) options.log(line);
  };

  IMetaStockPortfolio* portfolio = group.GetFirst();
  while (portfolio != nullptr && (portfolio->GetPath() == nullptr || row.folder != portfolio->GetPath()))
    portfolio = portfolio->GetNext();
  IMetaFile* file = nullptr;
  if (portfolio != nullptr && row.index >= 0 && row.index < portfolio->GetCount())
    file = portfolio->OpenFile(static_cast<unsigned>(row.index));
  if (file == nullptr) {
    row.dataFault = true;
    return {kHistoryFailed, "The security is no longer in its data folder"};
  }
  // Every failure after the file is open goes through here, so the file is always released before
  // returning.
  const auto fail = [&](int state, const std::string& text) {
    file->Release();
    row.dataFault = true;
    return HistoryWriteResult{state, text};
  };
  SecurityRec now{};
  file->GetInfo(&now);
  if (!SameSecurity(now, row.security)) return fail(kHistoryFailed, "The data folder changed: another security is at this place");
  if (row.security.periodicity == 'I' && row.security.interval == 0)
    return fail(kHistoryFailed, "The security has no bar interval");

  CandleTarget target;
  target.periodicity = row.security.periodicity;
  target.interval = row.security.interval;
  target.reloadAll = row.reloadAll;
  target.firstTime = row.firstTime;
  target.lastTime = row.lastTime;
  const std::string symbol = FieldText(row.security.symbol, sizeof row.security.symbol);
  const auto records = CandlesToPriceRecords(
      block.candles, target, options.stampWithClose,
      [&](std::int64_t t) { return options.zoneShift ? options.zoneShift(symbol, t) : 0; }, bool(options.dump));
  // A conversion that gives no result is reported as a missing bar interval, the same text as for
  // a zero interval.
  if (!records) return fail(kHistoryFailed, "The security has no bar interval");

  std::clock_t ticks = std::clock();
  const int loaded = file->Load();
  log(Ticks("Load", ticks));
  if (loaded == 0) {
    const char* error = file->GetLastError();
    const std::string text = error != nullptr && *error != '\0' ? error : "The security could not be read";
    return fail(text.find("Security in use") != std::string::npos ? kHistoryLocked : kHistoryFailed, text);
  }
  // A cleared file replaces every stored bar when saved; with nothing to
  // write in its place the stored bars stay.
  if (row.reloadAll && !records->records.empty()) file->Clear();
  log(Ticks("Clear", ticks));
  if (options.dump) {
    std::string text = "=====================================\n" + symbol + ": " +
                       std::to_string(block.candles.size()) + "\n";
    for (const auto& [date, time] : records->stamps) text += std::to_string(date) + " " + std::to_string(time) + "\n";
    options.dump(text);
  }
  for (const PriceRec& record : records->records) file->AddRecord(&record);
  log(Ticks("totalset", ticks));

  const int saved = file->Save();
  log(Ticks("Save", ticks));
  // Save reports failure with a negative value; the file's own error text is used when it has one,
  // else the fallback text.
  if (saved < 0) {
    const char* error = file->GetLastError();
    return fail(kHistoryFailed, error != nullptr && *error != '\0' ? error : "The security could not be saved");
  }
  file->Release();
  // A full reload that brought no records left the stored bars in place, so the row keeps its
  // earlier times.
  if (!row.reloadAll || !records->records.empty()) {
    row.lastTime = records->newestTime;
    row.firstTime = records->oldestTime;
  }
  return {};
}

}  // namespace lumero
