#include "logic/history_run.h"

#include <algorithm>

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

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks, std::size_t requestsInFlight)
    : table_(table), hooks_(std::move(hooks)), requestsInFlight_(std::max<std::size_t>(1, requestsInFlight)) {}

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
  unsent_ = table_.BuildRequests(reloadAll, maxCandleCount);
  next_ = 0;
  inFlight_.clear();
  requested_ = true;
  SetActions(false, true);
  UpdateRows(settings);
}

void HistoryRun::SendMore() {
  // Rows written, not found or failed free their places.
  std::erase_if(inFlight_, [this](int key) {
    const int row = table_.RowOfKey(key);
    return row < 0 || table_.Row(row).state != kHistoryWaiting;
  });
  std::vector<Gelvo::HistoryRequestRec> batch;
  while (inFlight_.size() + batch.size() < requestsInFlight_ && next_ < unsent_.size()) {
    Gelvo::HistoryRequestRec request = unsent_[next_++];
    const int row = table_.RowOfKey(request.userData);
    // A row the server already called unknown is not asked for.
    if (row < 0 || table_.Row(row).state != kHistoryWaiting) continue;
    request.name = table_.Row(row).security.symbol;
    batch.push_back(request);
  }
  if (batch.empty()) return;
  for (const Gelvo::HistoryRequestRec& request : batch) inFlight_.push_back(request.userData);
  if (hooks_.sendRequests) hooks_.sendRequests(batch);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (!requested_) return;
  if (table_.WriteAnswer(group, block, options)) UpdateRows(settings);
}

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (!requested_) return;
  table_.Stop();
  unsent_.clear();
  UpdateRows(settings);
}

void HistoryRun::UpdateRows(const HistoryRunSettings& settings) {
  if (!inProgress_) return;
  if (requested_) SendMore();
  if (!table_.Refresh() && requested_) Finish(settings);
}

void HistoryRun::Finish(const HistoryRunSettings& settings) {
  // Over before the message shows: answers that come while it waits end nothing a second time.
  inProgress_ = false;
  requested_ = false;
  unsent_.clear();
  next_ = 0;
  inFlight_.clear();
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
  SetActions(true, false);
  if (hooks_.closeFolders) hooks_.closeFolders();
  if (settings.refreshCharts && hooks_.refreshCharts) hooks_.refreshCharts();
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
}

}  // namespace lumero
