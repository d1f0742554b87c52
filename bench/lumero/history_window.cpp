/*
 * Implements HistoryWindow by holding the history table, the run, its settings and its write
 * options in one heap-held Parts. The constructor wires the run's hooks: requests go out through
 * the send callback, and closing folders goes to the portfolio group. UpdateHistory starts a run
 * and sends its requests. OnHistory and OnSearchIssue then pass answers and search misses to that
 * run with the same settings and options.
 */
#include "history_window.h"

#include "logic/history_offer.h"
#include "logic/history_run.h"
#include "logic/history_table.h"

namespace history_bench {

struct HistoryWindow::Parts {
  IMetaStockPortfolioGroup& group;
  std::vector<std::string> folders;
  lumero::HistoryTable table;
  std::unique_ptr<lumero::HistoryRun> run;
  // The settings of a timer's run: the timer is on, nothing else.
  lumero::HistoryRunSettings settings;
  lumero::HistoryWriteOptions options;
  int logLines = 0;

  Parts(IMetaStockPortfolioGroup& g, std::vector<std::string> f) : group(g), folders(std::move(f)) {}
};

HistoryWindow::HistoryWindow(IMetaStockPortfolioGroup& group, std::vector<std::string> folders,
                             std::function<void(const Gelvo::HistoryRequestRec*, unsigned)> send)
    : parts_(std::make_unique<Parts>(group, std::move(folders))) {
  Parts& p = *parts_;
  p.settings.updateTimer = true;
  lumero::HistoryRunHooks hooks;
  hooks.sendRequests = [send](const std::vector<Gelvo::HistoryRequestRec>& requests) {
    send(requests.data(), static_cast<unsigned>(requests.size()));
  };
  // Captures Parts by reference, which holds because Parts lives on the heap under parts_ for the
  // window's whole life.
  hooks.closeFolders = [&p] { lumero::CloseDataFolders(p.group); };
  p.run = std::make_unique<lumero::HistoryRun>(p.table, std::move(hooks));
  // Daily rows take no zone shift; the log lines go to the log page.
  p.options.zoneShift = [](const std::string&, std::int64_t) { return std::int64_t{0}; };
  p.options.log = [&p](const QString&) { ++p.logLines; };
}

HistoryWindow::~HistoryWindow() = default;

// Begin comes before the folders are opened and scanned, and every row is ticked before
// RequestHistory, so that each scanned row is requested.
void HistoryWindow::UpdateHistory(int candleCount, const std::function<void()>& yield) {
  Parts& p = *parts_;
  p.run->Begin(false);
  lumero::OpenDataFolders(p.group, p.folders, {});
  p.table.Scan(p.group, {}, yield);
  p.table.SetAllTicked(true);
  p.run->RequestHistory(false, candleCount, p.settings);
}

void HistoryWindow::OnHistory(const lumero::HistoryBlock& block) {
  parts_->run->OnAnswer(parts_->group, block, parts_->options, parts_->settings);
}

void HistoryWindow::OnSearchIssue(const std::string& code) {
  parts_->table.MarkSearchMiss(code);
  parts_->run->UpdateRows(parts_->settings);
}

bool HistoryWindow::InProgress() const { return parts_->run->InProgress(); }

int HistoryWindow::Rows() const { return parts_->table.rowCount(); }

// Counts rows in kHistoryDone; an empty table gives 0.
int HistoryWindow::RowsDone() const {
  int done = 0;
  for (int row = 0; row < parts_->table.rowCount(); ++row)
    if (parts_->table.Row(row).state == lumero::kHistoryDone) ++done;
  return done;
}

int HistoryWindow::LogLines() const { return parts_->logLines; }

}  // namespace history_bench
