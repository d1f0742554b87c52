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

int HistoryCheckPeriodMs(int answerTimeoutMs) { return std::clamp(answerTimeoutMs / 100, 10, 1000); }

namespace {

HistoryRunLimits Sane(HistoryRunLimits limits) {
  limits.requestsInFlight = std::max<std::size_t>(1, limits.requestsInFlight);
  limits.answerTimeoutMs = std::max(1, limits.answerTimeoutMs);
  limits.requestsKept = std::max(limits.requestsKept, limits.requestsInFlight);
  return limits;
}

}  // namespace

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks, HistoryRunLimits limits)
    : table_(table), hooks_(std::move(hooks)), limits_(Sane(limits)) {}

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

bool HistoryRun::AskForRun() {
  if (phase_ == RunPhase::idle) return true;
  runOwed_ = true;
  return false;
}

void HistoryRun::StartOwedRun() {
  if (!runOwed_ || phase_ != RunPhase::idle) return;
  runOwed_ = false;
  if (hooks_.startOwedRun) hooks_.startOwedRun();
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
  StartOwedRun();
}

void HistoryRun::Request(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::scanning && phase_ != RunPhase::selecting) return;
  phase_ = RunPhase::requesting;
  entries_.clear();
  entryOfKey_.clear();
  entriesOfSymbol_.clear();
  inFlight_.clear();
  dropped_.clear();
  nextUnsent_ = nextAgain_ = droppedWanted_ = again_ = 0;
  answeredAs_ = heard_ = 0;
  placesFrom_ = sends_;
  answerGapMs_ = 0;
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
    // Wanted from now on, whether its request is out yet or not.
    table_.SetRowState({}, row.key, kHistoryAwaitingAnswer);
  }
  unsent_ = entries_.size();
  // Every row within a tenth of the wait, a window at a time.
  const auto window = static_cast<std::int64_t>(limits_.requestsInFlight);
  const auto rows = std::max<std::int64_t>(window, static_cast<std::int64_t>(entries_.size()));
  paceMs_ = std::max<std::int64_t>(1, std::int64_t{limits_.answerTimeoutMs} * window / (10 * rows));
  requestedAt_ = Now();
  lastHeard_ = lastMove_ = OnlineNow();
  SetActions(false, true);
  if (hooks_.watchWaits) hooks_.watchWaits(HistoryCheckPeriodMs(limits_.answerTimeoutMs));
  SendIntoFreePlaces(false);
  table_.Refresh();
  EndIfDone(settings);
}

bool HistoryRun::HoldsPlace(const Entry& entry) const {
  // A request the server passed over, answering as many later ones as may be
  // out at once, no longer holds a place, though its row still waits; nor
  // does one that was out while the server said nothing for a step of the pace.
  return entry.sentAs > placesFrom_ && entry.overtaken < limits_.requestsInFlight;
}

void HistoryRun::SendIntoFreePlaces(bool everyFreePlace) {
  std::size_t holding = 0;
  for (const std::size_t at : inFlight_)
    if (HoldsPlace(entries_[at])) ++holding;
  const std::size_t window = limits_.requestsInFlight;
  const std::size_t free = window - std::min(holding, window);
  const std::size_t least = std::min(std::max<std::size_t>(1, window / 10), ToSend());
  if (free == 0 || ToSend() == 0 || (!everyFreePlace && free < least)) return;
  SendNext(free);
}

void HistoryRun::MakeRoomFor(std::size_t more) {
  const std::size_t kept = limits_.requestsKept;
  if (inFlight_.size() + more <= kept) return;
  std::size_t excess = inFlight_.size() + more - kept;
  std::vector<std::size_t> staying;
  staying.reserve(inFlight_.size());
  for (const std::size_t at : inFlight_) {
    Entry& entry = entries_[at];
    if (excess == 0 || HoldsPlace(entry)) {
      staying.push_back(at);
      continue;
    }
    --excess;
    entry.want = Want::dropped;
    entry.droppedAfter = heard_;
    ++droppedWanted_;
    if (entry.asks < 2) ++again_;
    dropped_.push_back(at);
    if (hooks_.forgetRequest) hooks_.forgetRequest(entry.request.userData);
  }
  inFlight_.swap(staying);
}

void HistoryRun::SendNext(std::size_t most) {
  MakeRoomFor(std::min(most, ToSend()));
  const std::size_t kept = limits_.requestsKept;
  most = std::min({most, ToSend(), kept - std::min(kept, inFlight_.size())});
  std::vector<Gelvo::HistoryRequestRec> batch;
  const std::int64_t now = OnlineNow();
  const auto send = [&](Entry& entry) {
    entry.want = Want::inFlight;
    ++entry.asks;
    entry.sentAs = ++sends_;
    entry.sentAt = now;
    entry.overtaken = 0;
    inFlight_.push_back(At(entry));
    batch.push_back(entry.request);
  };
  while (batch.size() < most && nextUnsent_ < entries_.size()) {
    Entry& entry = entries_[nextUnsent_++];
    if (entry.want != Want::unsent) continue;  // a row the server already called unknown
    --unsent_;
    send(entry);
  }
  // A dropped request may have been lost with the library's copy: once more.
  while (batch.size() < most && AgainDue()) {
    Entry& entry = entries_[dropped_[nextAgain_++]];
    --droppedWanted_;
    --again_;
    send(entry);
  }
  if (!batch.empty() && hooks_.sendRequests) hooks_.sendRequests(batch);
}

bool HistoryRun::AgainDue() {
  while (nextAgain_ < dropped_.size()) {
    const Entry& entry = entries_[dropped_[nextAgain_]];
    if (entry.want == Want::dropped && entry.asks < 2) return entry.droppedAfter < heard_;
    ++nextAgain_;  // answered, given up or asked again meanwhile
  }
  return false;
}

void HistoryRun::Answered(Entry& entry) {
  for (const std::size_t at : inFlight_)
    if (entries_[at].sentAs < entry.sentAs) ++entries_[at].overtaken;
  answeredAs_ = std::max(answeredAs_, entry.sentAs);
  HeardFromServer();
}

void HistoryRun::Leave(Entry& entry, Want want, int state, const QString& why) {
  if (entry.want == Want::unsent) --unsent_;
  if (entry.want == Want::dropped) {
    --droppedWanted_;
    if (entry.asks < 2) --again_;
  }
  if (entry.want == Want::inFlight) {
    std::erase(inFlight_, At(entry));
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
  if (entry == nullptr ||
      (entry->want != Want::inFlight && entry->want != Want::dropped && entry->want != Want::givenUp))
    return;
  HistoryRow* row = table_.EditRowOfKey({}, block.userData);
  if (row == nullptr) return;
  Answered(*entry);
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
    if (entry.want != Want::unsent && entry.want != Want::inFlight && entry.want != Want::dropped &&
        entry.want != Want::givenUp)
      continue;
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
  if (phase_ != RunPhase::requesting) return;
  const std::int64_t online = OnlineNow();
  // Since the last window went out, if one went out for want of an answer.
  const std::int64_t gap = online - std::max(lastHeard_, lastMove_);
  answerGapMs_ = std::max(gap, answerGapMs_ - answerGapMs_ / 8);
  lastHeard_ = online;
  ++heard_;
}

void HistoryRun::LinkHeard() { lastByteAt_ = Now(); }

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  for (Entry& entry : entries_)
    if (entry.want == Want::unsent || entry.want == Want::inFlight || entry.want == Want::dropped)
      Leave(entry, Want::stopped, kHistoryStopped);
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

void HistoryRun::MoveOnWhileSilent(std::int64_t online) {
  if (ToSend() == 0) return;
  // Silence is what lasts well past the server's own pace; at most a tenth of
  // the wait, as the rows may need.
  const int limit = limits_.answerTimeoutMs;
  const std::int64_t silence = std::clamp(4 * answerGapMs_, paceMs_, std::max<std::int64_t>(paceMs_, limit / 10));
  const std::int64_t since = std::max(lastHeard_, lastMove_);
  const std::int64_t quiet = online - since;
  if (quiet < silence) return;
  const std::size_t window = limits_.requestsInFlight;
  // One window, and one more for each step of the pace that passed since it
  // was due: checks further apart than the pace keep to it all the same.
  const std::int64_t windows = std::clamp<std::int64_t>(1 + (quiet - silence) / paceMs_, 1,
                                                        static_cast<std::int64_t>(limits_.requestsKept / window));
  placesFrom_ = sends_;  // what is out gives up its place
  lastMove_ = since + silence + (windows - 1) * paceMs_;
  SendNext(static_cast<std::size_t>(windows) * window);
  // Of what went out now, only the newest window holds places.
  placesFrom_ = std::max(placesFrom_, sends_ - std::min<std::uint64_t>(sends_, window));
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
  } else if (online_ && online - lastHeard_ >= limit && unsent_ == 0) {
    // Connected, every row asked for, but the server answered none of them
    // for the whole wait, early or late: the rest would fare no better. The
    // next run asks again.
    GiveUpAll(QStringLiteral("Сервер не ответил за ") + DurationText(limit));
  } else {
    if (online_) {
      // A request that waited the limit while the server answered a later one is lost.
      const QString late = QStringLiteral("Сервер не ответил за ") + DurationText(limit);
      const auto lost = [&](const Entry& entry) {
        return online - entry.sentAt >= limit && answeredAs_ > entry.sentAs;
      };
      for (const std::size_t at : std::vector<std::size_t>(inFlight_))
        if (lost(entries_[at])) Leave(entries_[at], Want::givenUp, kHistoryFailed, late);
      for (const std::size_t at : dropped_)
        if (entries_[at].want == Want::dropped && lost(entries_[at]))
          Leave(entries_[at], Want::givenUp, kHistoryFailed, late);
      MoveOnWhileSilent(online);
    }
    // What a server that stopped answering left free goes now, however little.
    SendIntoFreePlaces(true);
  }
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::GiveUpAll(const QString& why) {
  for (Entry& entry : entries_)
    if (entry.want == Want::unsent || entry.want == Want::inFlight || entry.want == Want::dropped)
      Leave(entry, Want::givenUp, kHistoryFailed, why);
}

void HistoryRun::EndIfDone(const HistoryRunSettings& settings) {
  if (phase_ == RunPhase::requesting && unsent_ == 0 && inFlight_.empty() && droppedWanted_ == 0) Finish(settings);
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
  StartOwedRun();
}

}  // namespace lumero
