#include "logic/history_run.h"

namespace lumero {

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks) : table_(table), hooks_(std::move(hooks)) {}

bool HistoryRun::TimerDue() {
  if (hooks_.stopTimer) hooks_.stopTimer();
  return !inProgress_;
}

void HistoryRun::Begin(bool attended) {
  if (hooks_.stopTimer) hooks_.stopTimer();
  inProgress_ = true;
  attended_ = attended;
  if (hooks_.setIdle) hooks_.setIdle(false);
}

void HistoryRun::Cancel() {
  if (hooks_.closeFolders) hooks_.closeFolders();
  inProgress_ = false;
  if (hooks_.setIdle) hooks_.setIdle(true);
}

void HistoryRun::RequestHistory(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings) {
  const std::vector<Gelvo::HistoryRequestRec> requests = table_.BuildRequests(reloadAll, maxCandleCount);
  if (!requests.empty() && hooks_.sendRequests) hooks_.sendRequests(requests);
  UpdateRows(settings);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (table_.WriteAnswer(group, block, options)) UpdateRows(settings);
}

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  table_.Stop();
  UpdateRows(settings);
}

void HistoryRun::UpdateRows(const HistoryRunSettings& settings) {
  if (!inProgress_) return;
  if (!table_.Refresh()) Finish(settings);
}

void HistoryRun::Finish(const HistoryRunSettings& settings) {
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
  inProgress_ = false;
  if (hooks_.setIdle) hooks_.setIdle(true);
  if (hooks_.closeFolders) hooks_.closeFolders();
  if (settings.refreshCharts && hooks_.refreshCharts) hooks_.refreshCharts();
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMinutes * 60000);
}

}  // namespace lumero
