#include "logic/history/history_run.h"

#include <algorithm>
#include <chrono>

#include "logic/text/ansi_text.h"
#include "logic/history/candle_records.h"
#include "logic/settings/settings_controls.h"

namespace lumero {
namespace {

// A count with its word in the accusative, as "за 3 минуты" and "не было 1
// минуту" take it: one for 1, 21, 31 ..., few for 2-4, 22-24 ..., else many.
QString CountText(int n, const char* one, const char* few, const char* many) {
  const int tens = n % 100, units = n % 10;
  const char* word = tens >= 11 && tens <= 14 ? many : units == 1 ? one : units >= 2 && units <= 4 ? few : many;
  return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}

// "3 минуты", "1 минуту", "90 секунд".
QString DurationText(int ms) {
  if (ms >= 60000 && ms % 60000 == 0) return CountText(ms / 60000, "минуту", "минуты", "минут");
  return CountText(std::max(1, (ms + 999) / 1000), "секунду", "секунды", "секунд");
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

Gelvo::HistoryRequestRec HistoryRequestOf(HistoryRow& row, bool reloadAll, int maxCandleCount) {
  const bool full = reloadAll || row.lastTime <= 0;
  row.backward = full;
  row.reloadAll = reloadAll;
  Gelvo::HistoryRequestRec request{};
  request.name = row.security.symbol;
  request.candlePeriod = MinutesPerBar(row.security.periodicity, row.security.interval);
  request.maxCandleCount = maxCandleCount;
  // The record's field is 32-bit; a last time past 2038 cannot be sent as a start.
  request.timeFrom = full ? 0 : static_cast<std::int32_t>(row.lastTime);
  request.backward = full;
  request.userData = row.key;
  return request;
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

HistoryRun::Entry* HistoryRun::Find(int key) {
  const auto found = entryOfKey_.find(key);
  return found != entryOfKey_.end() ? &entries_[found->second] : nullptr;
}

bool HistoryRun::Begin(bool attended) {
  if (phase_ != RunPhase::idle) return false;
  if (hooks_.stopTimer) hooks_.stopTimer();
  phase_ = RunPhase::scanning;
  everBegun_ = true;
  missedEarly_.clear();
  attended_ = attended;
  SetActions(false, false);
  return true;
}

void HistoryRun::Scanned() {
  if (phase_ == RunPhase::scanning) phase_ = RunPhase::selecting;
}

void HistoryRun::Cancel(const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::scanning && phase_ != RunPhase::selecting) return;
  if (hooks_.closeFolders) hooks_.closeFolders();
  phase_ = RunPhase::idle;
  SetActions(true, false);
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
}

void HistoryRun::Request(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::scanning && phase_ != RunPhase::selecting) return;
  phase_ = RunPhase::requesting;
  entries_.clear();
  entryOfKey_.clear();
  entriesOfSymbol_.clear();
  inFlight_.clear();
  nextUnsent_ = 0;
  for (int at = 0; at < table_.rowCount(); ++at) {
    HistoryRow& row = table_.EditRow({}, at);
    if (row.State() != kHistoryAwaitingRequest) continue;
    if (!row.ticked) {
      row.backward = reloadAll || row.lastTime <= 0;
      table_.SetRowState({}, row.key, kHistorySkipped);
      continue;
    }
    const std::string symbol = FieldText(row.security.symbol, sizeof row.security.symbol);
    if (missedEarly_.count(symbol) != 0) {
      table_.SetRowState({}, row.key, kHistoryNotFound);
      continue;
    }
    Entry entry;
    entry.request = HistoryRequestOf(row, reloadAll, maxCandleCount);
    entryOfKey_[row.key] = entries_.size();
    entriesOfSymbol_[symbol].push_back(entries_.size());
    entries_.push_back(entry);
  }
  unsent_ = entries_.size();
  requestedAt_ = Now();
  lastHeard_ = lastProbe_ = OnlineNow();
  SetActions(false, true);
  // Often enough that nothing waits much longer than its limit.
  if (hooks_.watchWaits) hooks_.watchWaits(std::clamp(limits_.answerTimeoutMs / 10, 10, 10000));
  SendIntoFreePlaces(false);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::SendIntoFreePlaces(bool everyFreePlace) {
  // A request the server passed over, answering as many later ones as may be
  // out at once, no longer holds a place, though its row still waits.
  std::size_t holding = 0;
  for (const std::size_t at : inFlight_)
    if (entries_[at].overtaken < limits_.requestsInFlight) ++holding;
  const std::size_t window = limits_.requestsInFlight;
  const std::size_t free = window - std::min(holding, window);
  const std::size_t least = std::min(std::max<std::size_t>(1, window / 10), unsent_);
  if (free == 0 || unsent_ == 0 || (!everyFreePlace && free < least)) return;
  SendNext(free);
}

void HistoryRun::SendNext(std::size_t most) {
  std::vector<Gelvo::HistoryRequestRec> batch;
  const std::int64_t now = OnlineNow();
  while (batch.size() < most && nextUnsent_ < entries_.size()) {
    Entry& entry = entries_[nextUnsent_++];
    if (entry.want != Want::unsent) continue;  // a row the server already called unknown
    entry.want = Want::inFlight;
    entry.sentAs = ++sends_;
    entry.sentAt = now;
    --unsent_;
    inFlight_.push_back(static_cast<std::size_t>(&entry - entries_.data()));
    table_.SetRowState({}, entry.request.userData, kHistoryAwaitingAnswer);
    batch.push_back(entry.request);
  }
  if (!batch.empty() && hooks_.sendRequests) hooks_.sendRequests(batch);
}

void HistoryRun::Answered(Entry& entry) {
  for (const std::size_t at : inFlight_)
    if (entries_[at].sentAs < entry.sentAs) ++entries_[at].overtaken;
  HeardFromServer();
}

void HistoryRun::Leave(Entry& entry, Want want, int state, const QString& why) {
  if (entry.want == Want::unsent) --unsent_;
  if (entry.want == Want::inFlight) {
    std::erase(inFlight_, static_cast<std::size_t>(&entry - entries_.data()));
    // The library keeps a request until it delivers its answer: one the run
    // no longer waits for is dropped there.
    if (want != Want::answered && hooks_.forgetRequest) hooks_.forgetRequest(entry.request.userData);
  }
  entry.want = want;
  table_.SetRowState({}, entry.request.userData, state, why);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  Entry* entry = Find(block.userData);
  if (entry == nullptr || (entry->want != Want::inFlight && entry->want != Want::givenUp)) return;
  HistoryRow* row = table_.EditRowOfKey({}, block.userData);
  if (row == nullptr) return;
  if (entry->want == Want::inFlight) Answered(*entry);
  const HistoryWriteResult written = WriteHistoryAnswer(group, *row, block, options);
  Leave(*entry, Want::answered, written.state, written.errorText);
  SendIntoFreePlaces(false);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::OnSearchMiss(const std::string& code, const HistoryRunSettings& settings) {
  if (phase_ == RunPhase::scanning || phase_ == RunPhase::selecting) missedEarly_.insert(code);
  if (phase_ != RunPhase::requesting) return;
  const auto found = entriesOfSymbol_.find(code);
  if (found == entriesOfSymbol_.end()) return;
  bool changed = false;
  for (const std::size_t at : found->second) {
    Entry& entry = entries_[at];
    if (entry.want != Want::unsent && entry.want != Want::inFlight && entry.want != Want::givenUp) continue;
    if (entry.want == Want::inFlight) Answered(entry);
    Leave(entry, Want::notFound, kHistoryNotFound);
    changed = true;
  }
  if (!changed) return;
  SendIntoFreePlaces(false);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::HeardFromServer() {
  LinkHeard();
  if (phase_ == RunPhase::requesting) lastHeard_ = OnlineNow();
}

void HistoryRun::LinkHeard() { lastByteAt_ = Now(); }

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  for (Entry& entry : entries_)
    if (entry.want == Want::unsent || entry.want == Want::inFlight) Leave(entry, Want::stopped, kHistoryStopped);
  table_.Refresh();
  EndIfDone(settings);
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

void HistoryRun::CheckWaits(const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  const std::int64_t now = Now();
  const std::int64_t online = OnlineNow();
  const int limit = limits_.answerTimeoutMs;
  // No connection since: the login was lost, or the link brought its last byte.
  const std::int64_t unconnected = std::max(requestedAt_, online_ ? std::max(onlineSince_, lastByteAt_) : offlineSince_);
  if (now - unconnected >= limit) {
    // What was sent gets no answer, and what was not would get none either.
    GiveUpAll(QStringLiteral("Связи с сервером не было ") + DurationText(limit));
  } else if (online_ && online - lastHeard_ >= limit) {
    // Connected, but the server answered none of the run's requests, early or
    // late: the rest would fare no better. The next run asks again.
    GiveUpAll(QStringLiteral("Сервер не ответил за ") + DurationText(limit));
  } else {
    // A request that waited the limit while the server answered a later one is lost.
    for (const std::size_t at : std::vector<std::size_t>(inFlight_)) {
      Entry& entry = entries_[at];
      if (online_ && online - entry.sentAt >= limit && entry.overtaken > 0)
        Leave(entry, Want::givenUp, kHistoryFailed, QStringLiteral("Сервер не ответил за ") + DurationText(limit));
    }
    // A server that lost the first requests answers none of them and frees no
    // places: later ones go out all the same, a few at a time while it is silent.
    if (online_ && online - std::max(lastHeard_, lastProbe_) >= limit / 10) {
      SendNext(std::max<std::size_t>(1, limits_.requestsInFlight / 10));
      lastProbe_ = online;
    }
    // What a server that stopped answering left free goes now, however little.
    SendIntoFreePlaces(true);
  }
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::GiveUpAll(const QString& why) {
  for (Entry& entry : entries_)
    if (entry.want == Want::unsent || entry.want == Want::inFlight) Leave(entry, Want::givenUp, kHistoryFailed, why);
}

void HistoryRun::EndIfDone(const HistoryRunSettings& settings) {
  if (phase_ == RunPhase::requesting && unsent_ == 0 && inFlight_.empty()) Finish(settings);
}

void HistoryRun::Finish(const HistoryRunSettings& settings) {
  // Over before the message shows: answers that come while it waits end nothing a second time.
  phase_ = RunPhase::idle;
  if (hooks_.watchWaits) hooks_.watchWaits(0);
  SetActions(true, false);
  if (hooks_.closeFolders) hooks_.closeFolders();
  if (settings.refreshCharts && hooks_.refreshCharts) hooks_.refreshCharts();
  if (settings.updateTimer && hooks_.armTimer) hooks_.armTimer(settings.updateTimerMs);
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
}

}  // namespace lumero
