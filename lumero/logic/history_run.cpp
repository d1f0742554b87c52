#include "logic/history_run.h"

#include <algorithm>
#include <chrono>

#include "logic/ansi_text.h"
#include "logic/settings_controls.h"

namespace lumero {
namespace {

// "3 minutes", "1 minute", "90 seconds".
std::string DurationText(int ms) {
  if (ms >= 60000 && ms % 60000 == 0) {
    const int minutes = ms / 60000;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  const int seconds = std::max(1, (ms + 999) / 1000);
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

int RequestedCandleCount(const QString& text) {
  // A number is there when, after blanks and a sign, a digit follows.
  const std::string ansi = QStringToAnsi(text);
  std::size_t at = ansi.find_first_not_of(" \t\n\v\f\r");
  if (at != std::string::npos && (ansi[at] == '+' || ansi[at] == '-')) ++at;
  if (at == std::string::npos || at >= ansi.size() || ansi[at] < '0' || ansi[at] > '9') return 500;
  return ApplyCandleCountRule(text).toInt();
}

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks, HistoryRunLimits limits)
    : table_(table),
      hooks_(std::move(hooks)),
      limits_{std::max<std::size_t>(1, limits.requestsInFlight), std::max(1, limits.answerTimeoutMs)} {}

std::int64_t HistoryRun::Now() const {
  if (hooks_.nowMs) return hooks_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t HistoryRun::OnlineNow() const { return onlineBefore_ + (online_ ? Now() - onlineSince_ : 0); }

void HistoryRun::SetActions(bool update, bool stop) {
  if (hooks_.setActions) hooks_.setActions(update, stop);
}

void HistoryRun::Forget(int key) {
  if (hooks_.forgetRequest) hooks_.forgetRequest(key);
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

void HistoryRun::Cancel(const HistoryRunSettings& settings) {
  if (hooks_.closeFolders) hooks_.closeFolders();
  inProgress_ = false;
  requested_ = false;
  SetActions(true, false);
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
}

void HistoryRun::RequestHistory(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings) {
  unsent_ = table_.BuildRequests(reloadAll, maxCandleCount);
  next_ = 0;
  inFlight_.clear();
  requested_ = true;
  requestedAt_ = Now();
  lastHeard_ = OnlineNow();
  SetActions(false, true);
  // Often enough that nothing waits much longer than its limit.
  if (hooks_.watchAnswers) hooks_.watchAnswers(std::clamp(limits_.answerTimeoutMs / 10, 10, 10000));
  UpdateRows(settings);
}

void HistoryRun::SendMore(bool everyFreePlace) {
  // Requests whose rows stopped waiting leave. Each the server answered
  // (written or not found) overtakes those sent before it; the library
  // forgets each it did not answer.
  std::size_t answeredLater = 0;
  bool heard = false;
  for (auto sent = inFlight_.rbegin(); sent != inFlight_.rend(); ++sent) {
    const int row = table_.RowOfKey(sent->key);
    const int state = row >= 0 ? table_.Row(row).state : kHistoryFailed;
    if (state == kHistoryWaiting) {
      sent->overtaken += answeredLater;
      continue;
    }
    if (sent->answered || state == kHistoryNotFound) {
      ++answeredLater;
      heard = true;
    }
    if (!sent->answered) Forget(sent->key);
    sent->gone = true;
  }
  std::erase_if(inFlight_, [](const Sent& sent) { return sent.gone; });
  const std::int64_t now = OnlineNow();
  if (heard) lastHeard_ = now;

  std::size_t holding = 0;
  for (const Sent& sent : inFlight_)
    if (sent.overtaken < limits_.requestsInFlight) ++holding;
  // Each send is a message of its own to the server: places freed one by one
  // are filled a tenth of the places at a time, or all that is left. A server
  // that stopped answering frees no more of them: the checks fill what is free.
  const std::size_t free = limits_.requestsInFlight - std::min(holding, limits_.requestsInFlight);
  const std::size_t least = std::min(std::max<std::size_t>(1, limits_.requestsInFlight / 10), unsent_.size() - next_);
  if (!everyFreePlace && free < least) return;
  std::vector<Gelvo::HistoryRequestRec> batch;
  while (holding + batch.size() < limits_.requestsInFlight && next_ < unsent_.size()) {
    Gelvo::HistoryRequestRec request = unsent_[next_++];
    const int row = table_.RowOfKey(request.userData);
    // A row the server already called unknown is not asked for.
    if (row < 0 || table_.Row(row).state != kHistoryScanned) continue;
    request.name = table_.Row(row).security.symbol;
    table_.SetRowState(request.userData, kHistoryWaiting);
    batch.push_back(request);
  }
  if (batch.empty()) return;
  for (const Gelvo::HistoryRequestRec& request : batch) inFlight_.push_back({request.userData, now});
  if (hooks_.sendRequests) hooks_.sendRequests(batch);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (!requested_) return;
  for (Sent& sent : inFlight_)
    if (sent.key == block.userData) sent.answered = true;
  if (table_.WriteAnswer(group, block, options)) UpdateRows(settings);
}

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (!requested_) return;
  table_.Stop();
  for (std::size_t i = next_; i < unsent_.size(); ++i) {
    const int row = table_.RowOfKey(unsent_[i].userData);
    if (row >= 0 && table_.Row(row).state == kHistoryScanned) table_.SetRowState(unsent_[i].userData, kHistoryStopped);
  }
  unsent_.clear();
  next_ = 0;
  UpdateRows(settings);
}

void HistoryRun::SetOnline(bool online) {
  if (online == online_) return;
  const std::int64_t now = Now();
  if (online) {
    onlineSince_ = now;
  } else {
    onlineBefore_ += now - onlineSince_;
    offlineSince_ = now;
  }
  online_ = online;
}

void HistoryRun::FailUnsent(const std::string& text) {
  for (std::size_t i = next_; i < unsent_.size(); ++i) {
    const int row = table_.RowOfKey(unsent_[i].userData);
    if (row >= 0 && table_.Row(row).state == kHistoryScanned)
      table_.SetRowState(unsent_[i].userData, kHistoryFailed, text);
  }
  unsent_.clear();
  next_ = 0;
}

void HistoryRun::CheckAnswers(const HistoryRunSettings& settings) {
  if (!inProgress_ || !requested_) return;
  const std::int64_t now = Now();
  const std::int64_t online = OnlineNow();
  const int limit = limits_.answerTimeoutMs;
  const std::string waited = DurationText(limit);
  // Without a login for that long, or a server that answers nothing at all:
  // what was sent gets no answer, and what was not would get none either. A
  // server that answers later requests has lost the one it passed over.
  const bool lost = !online_ && now - std::max(offlineSince_, requestedAt_) >= limit;
  const bool silent = online_ && online - lastHeard_ >= limit;
  for (const Sent& sent : inFlight_) {
    const bool givenUp = lost || (online_ && online - sent.since >= limit && (silent || sent.overtaken > 0));
    const int row = table_.RowOfKey(sent.key);
    if (givenUp && row >= 0 && table_.Row(row).state == kHistoryWaiting)
      table_.SetRowState(sent.key, kHistoryFailed,
                         lost ? "No connection to the server for " + waited
                              : "No answer from the server within " + waited);
  }
  if (lost) FailUnsent("No connection to the server for " + waited);
  if (silent) FailUnsent("Not requested: the server answered nothing for " + waited);
  if (requested_) SendMore(true);
  UpdateRows(settings);
}

void HistoryRun::UpdateRows(const HistoryRunSettings& settings) {
  if (!inProgress_) return;
  if (requested_) SendMore();
  if (!table_.Refresh() && requested_ && next_ >= unsent_.size()) Finish(settings);
}

void HistoryRun::Finish(const HistoryRunSettings& settings) {
  // Over before the message shows: answers that come while it waits end nothing a second time.
  inProgress_ = false;
  requested_ = false;
  unsent_.clear();
  next_ = 0;
  for (const Sent& sent : inFlight_)
    if (!sent.answered) Forget(sent.key);
  inFlight_.clear();
  if (hooks_.watchAnswers) hooks_.watchAnswers(0);
  SetActions(true, false);
  if (hooks_.closeFolders) hooks_.closeFolders();
  if (settings.refreshCharts && hooks_.refreshCharts) hooks_.refreshCharts();
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
  // Last: a run that begins while the message is open (the tray, the timer) keeps its folders.
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
}

}  // namespace lumero
