#include "logic/history_run.h"

#include "logic/ansi_text.h"
#include "logic/settings_controls.h"

namespace lumero {

int RequestedCandleCount(const QString& text) {
  // A number is there when, after blanks and a sign, a digit follows.
  const std::string ansi = QStringToAnsi(text);
  std::size_t at = ansi.find_first_not_of(" \t\n\v\f\r");
  if (at != std::string::npos && (ansi[at] == '+' || ansi[at] == '-')) ++at;
  if (at == std::string::npos || at >= ansi.size() || ansi[at] < '0' || ansi[at] > '9') return 500;
  return ApplyCandleCountRule(text).toInt();
}

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks) : table_(table), hooks_(std::move(hooks)) {}

void HistoryRun::SetActions(bool update, bool stop) {
  if (hooks_.setActions) hooks_.setActions(update, stop);
}

bool HistoryRun::TimerDue() {
  if (hooks_.stopTimer) hooks_.stopTimer();
  return !inProgress_;
}

void HistoryRun::Begin(bool attended) {
  if (hooks_.stopTimer) hooks_.stopTimer();
  inProgress_ = true;
  requested_ = false;
  attended_ = attended;
  SetActions(false, false);
}

void HistoryRun::Cancel() {
  if (hooks_.closeFolders) hooks_.closeFolders();
  inProgress_ = false;
  requested_ = false;
  SetActions(true, false);
}

void HistoryRun::RequestHistory(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings) {
  const std::vector<Gelvo::HistoryRequestRec> requests = table_.BuildRequests(reloadAll, maxCandleCount);
  requested_ = true;
  SetActions(false, true);
  if (!requests.empty() && hooks_.sendRequests) hooks_.sendRequests(requests);
  UpdateRows(settings);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (!requested_) return;
  if (table_.WriteAnswer(group, block, options)) UpdateRows(settings);
}

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (!requested_) return;
  table_.Stop();
  UpdateRows(settings);
}

void HistoryRun::UpdateRows(const HistoryRunSettings& settings) {
  if (!inProgress_) return;
  if (!table_.Refresh() && requested_) Finish(settings);
}

void HistoryRun::Finish(const HistoryRunSettings& settings) {
  // Over before the message shows: answers that come while it waits end nothing a second time.
  inProgress_ = false;
  requested_ = false;
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
  SetActions(true, false);
  if (hooks_.closeFolders) hooks_.closeFolders();
  if (settings.refreshCharts && hooks_.refreshCharts) hooks_.refreshCharts();
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
}

}  // namespace lumero
