/*
 * Writes one history answer into the security file behind a table row. RefusedCandles screens the
 * answer first. The row's portfolio is then found by its folder path and its file by its index,
 * and the security read there must match the row's before anything is converted or written.
 * Candles become price records through CandlesToPriceRecords; these are added after a load and an
 * optional clear, and the file is saved, with each stage's clock ticks going to the options' log.
 * The result carries the row's new state and reason, and a successful write moves the row's first
 * and last times.
 */
#include "logic/history/history_writer.h"

#include <ctime>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/history/candle_records.h"

namespace lumero {
namespace {

// Formats the clock ticks spent since since and moves since to now, so successive calls time
// successive stages.
QString Ticks(const char* what, std::clock_t& since) {
  const std::clock_t now = std::clock();
  QString line = QStringLiteral("GelvoHistory: %1: %2").arg(QLatin1String(what)).arg(static_cast<long long>(now - since));
  since = now;
  return line;
}

}  // namespace

HistoryWriteResult WriteHistoryAnswer(IMetaStockPortfolioGroup& group, HistoryRow& row, const HistoryBlock& block,
                                      const HistoryWriteOptions& options) {
  // Logging is optional: without a log function every log call does nothing.
  const auto log = [&](const QString& line) {
    if (options.log) options.log(line);
  };
  // The server's fault, not the folder's: the security is not even opened.
  if (const QString refused = RefusedCandles(block.candles, options.answeredAt); !refused.isEmpty()) {
    log(OutsideText(AnsiToQString(FieldText(row.security.symbol, sizeof row.security.symbol))) + QStringLiteral(" (") +
        PeriodText(row.security) + QStringLiteral("): ") + refused);
    // A refused answer leaves dataFault unset, as the folder is not at fault.
    return {kHistoryFailed, refused};
  }

  IMetaStockPortfolio* portfolio = group.GetFirst();
  // Portfolios without a path are skipped; the first whose path equals the row's folder is used.
  while (portfolio != nullptr && (portfolio->GetPath() == nullptr || row.folder != portfolio->GetPath()))
    portfolio = portfolio->GetNext();
  IMetaFile* file = nullptr;
  if (portfolio != nullptr && row.index >= 0 && row.index < portfolio->GetCount())
    file = portfolio->OpenFile(static_cast<unsigned>(row.index));
  // A missing folder, an out-of-range index and a file that does not open all mean the security is
  // gone from its place.
  if (file == nullptr) {
    row.dataFault = true;
    return {kHistoryFailed, QStringLiteral("Инструмента больше нет в его папке данных")};
  }
  // Every failure after the file is open goes through fail, which releases the file and marks a
  // data fault.
  const auto fail = [&](int state, const QString& text) {
    file->Release();
    row.dataFault = true;
    return HistoryWriteResult{state, text};
  };
  // The library's own text when it gives one, else ours.
  const auto failure = [&](const QString& ours) {
    const char* error = file->GetLastError();
    return error != nullptr && *error != '\0' ? OutsideText(AnsiToQString(error)) : ours;
  };
  const QString noInterval = QStringLiteral("У инструмента не задан интервал баров");
  SecurityRec now{};
  file->GetInfo(&now);
  // The file at the row's index is read again; a different symbol, name, periodicity or interval
  // means the folder changed since the scan.
  if (!SameSecurity(now, row.security))
    return fail(kHistoryFailed, QStringLiteral("Папка данных изменилась: на месте инструмента теперь другой"));
  if (row.security.periodicity == 'I' && row.security.interval == 0) return fail(kHistoryFailed, noInterval);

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
  // A conversion that gives no result fails with the missing-interval text.
  if (!records) return fail(kHistoryFailed, noInterval);

  std::clock_t ticks = std::clock();
  const int loaded = file->Load();
  log(Ticks("Load", ticks));
  // Load returning 0 is a failure; the library's text, when there is one, decides between Locked
  // and Failed as in the scan.
  if (loaded == 0) {
    const QString text = failure(QStringLiteral("Инструмент не удалось прочитать"));
    return fail(text.contains(QLatin1String("Security in use")) ? kHistoryLocked : kHistoryFailed, text);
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

  // A negative Save result is a failure.
  const int saved = file->Save();
  log(Ticks("Save", ticks));
  if (saved < 0) return fail(kHistoryFailed, failure(QStringLiteral("Инструмент не удалось сохранить")));
  file->Release();
  // A reload-all answer with no bars leaves both the file and the row's times unchanged; any other
  // answer gives the row the newest and oldest times written.
  if (!row.reloadAll || !records->records.empty()) {
    row.lastTime = records->newestTime;
    row.firstTime = records->oldestTime;
  }
  return {};
}

}  // namespace lumero
