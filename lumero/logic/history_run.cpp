/*
 * Drives one history-update run over the table. Begin and Scanned move it from idle through
 * scanning to selecting. Request then builds one entry per ticked row and sends requests into a
 * window of limited size. Answers, search misses, Stop and CheckWaits settle entries until none is
 * unsent or in flight, and Finish returns the run to idle. Each entry's want tracks whether it is
 * unsent, in flight or settled; unsent_ and inFlight_ count what is still open, and overtaken
 * counts later answers that passed an entry. Time logged in is measured apart from time offline,
 * so answer waits only count while online.
 */
#include "logic/history_run.h"

#include <algorithm>
#include <chrono>

#include "logic/ansi_text.h"
#include "logic/candle_records.h"
#include "logic/settings_controls.h"

namespace lumero {
namespace {

// "3 minutes", "1 minute", "90 seconds".
std::string DurationText(int ms) {
  // Whole minutes show as minutes: 180000 gives "3 minutes", while 90000 gives "90 seconds".
  if (ms >= 60000 && ms % 60000 == 0) {
    const int minutes = ms / 60000;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  // Seconds round up and are at least 1: 1500 gives "2 seconds" and 0 gives "1 second".
  const int seconds = std::max(1, (ms + 999) / 1000);
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

int RequestedCandleCount(const QString& text) {
  // A number is there when, after blanks and a sign, a digit follows.
  const std::string ansi = QStringToAnsi(text);
  std::size_t at = ansi.find_first_not_of(" \t\n\v\f\r");
  if (at != std::string::npos && (ansi[at] == '+' || ansi[at] == '-')) ++at;
  // Text without a digit after the blanks and sign, such as "abc" or an empty text, asks for 500
  // candles; otherwise ApplyCandleCountRule decides.
  if (at == std::string::npos || at >= ansi.size() || ansi[at] < '0' || ansi[at] > '9') return 500;
  return ApplyCandleCountRule(text).toInt();
}

Gelvo::HistoryRequestRec HistoryRequestOf(CHistoryQuery& row, bool reloadAll, int maxCandleCount) {
  // A reload-all run, or a row with no known last time, asks backward with no start time.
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
  // userData carries the row key, by which answers and forget calls find the entry and row again.
  request.userData = row.key;
  return request;
}

HistoryRun::HistoryRun(HistoryTable& table, HistoryRunHooks hooks, HistoryRunLimits limits)
    : table_(table),
      hooks_(std::move(hooks)),
      limits_{std::max<std::size_t>(1, limits.requestsInFlight), std::max(1, limits.answerTimeoutMs)} {}

std::int64_t HistoryRun::Now() const {
  // A nowMs hook replaces the steady clock; only differences between readings are used.
  if (hooks_.nowMs) return hooks_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Milliseconds logged in: online from 0 to 5000, offline, then online again from 8000 gives 7000
// at 10000.
std::int64_t HistoryRun::OnlineNow() const { return onlineBefore_ + (online_ ? Now() - onlineSince_ : 0); }

void HistoryRun::SetActions(bool update, bool stop) {
  if (hooks_.setActions) hooks_.setActions(update, stop);
}

HistoryRun::Entry* HistoryRun::Find(int key) {
  const auto found = entryOfKey_.find(key);
  return found != entryOfKey_.end() ? &entries_[found->second] : nullptr;
}

bool HistoryRun::Begin(bool attended) {
  // A run begins only from idle, and the update timer is stopped while it lasts.
  if (phase_ != RunPhase::idle) return false;
  if (hooks_.stopTimer) hooks_.stopTimer();
  phase_ = RunPhase::scanning;
  everBegun_ = true;
  // Misses heard before this run's requests are collected afresh.
  missedEarly_.clear();
  attended_ = attended;
  SetActions(false, false);
  return true;
}

void HistoryRun::Scanned() {
  if (phase_ == RunPhase::scanning) phase_ = RunPhase::selecting;
}

void HistoryRun::Cancel(const HistoryRunSettings& settings) {
  // Only a run that has sent nothing can be cancelled; the folders close and the timer is rearmed
  // as after a finished run.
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
  for (int row = 0; row < table_.rowCount(); ++row) {
    CHistoryQuery& query = table_.EditRow(row);
    // Only rows still in their scanned state take part; the others keep their state.
    if (query.state != kHistoryScanned) continue;
    if (!query.ticked) {
      query.backward = reloadAll || query.lastTime <= 0;
      // Unticked rows become Skipped, with backward set as their request would have had it.
      table_.SetRowState(query.key, kHistorySkipped);
      continue;
    }
    const std::string symbol = FieldText(query.security.symbol, sizeof query.security.symbol);
    // A symbol the server called unknown before the requests is not asked for.
    if (missedEarly_.count(symbol) != 0) {
      table_.SetRowState(query.key, kHistoryNotFound);
      continue;
    }
    Entry entry;
    entry.request = HistoryRequestOf(query, reloadAll, maxCandleCount);
    // Entries are indexed by row key and also by symbol, since one miss settles every period of
    // that symbol.
    entryOfKey_[query.key] = entries_.size();
    entriesOfSymbol_[symbol].push_back(entries_.size());
    entries_.push_back(entry);
  }
  unsent_ = entries_.size();
  requestedAt_ = Now();
  lastHeard_ = OnlineNow();
  SetActions(false, true);
  // Often enough that nothing waits much longer than its limit.
  if (hooks_.watchWaits) hooks_.watchWaits(std::clamp(limits_.answerTimeoutMs / 10, 10, 10000));
  SendIntoFreePlaces(false);
  // Refresh and EndIfDone run even with no entries, so a run with nothing ticked finishes at once.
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
  // Without everyFreePlace, requests go in batches of at least a tenth of the window, or all that
  // are left: with a window of 20, one free place waits for a second.
  const std::size_t least = std::min(std::max<std::size_t>(1, window / 10), unsent_);
  if (free == 0 || unsent_ == 0 || (!everyFreePlace && free < least)) return;
  std::vector<Gelvo::HistoryRequestRec> batch;
  const std::int64_t now = OnlineNow();
  while (holding + batch.size() < window && nextUnsent_ < entries_.size()) {
    Entry& entry = entries_[nextUnsent_++];
    // Entries settled while unsent were already taken off unsent_ by Leave.
    if (entry.want != Want::unsent) continue;  // a row the server already called unknown
    entry.want = Want::inFlight;
    entry.sentAs = ++sends_;
    entry.sentAt = now;
    --unsent_;
    // entries_ does not grow during a run, so the pointer difference is the entry's index.
    inFlight_.push_back(static_cast<std::size_t>(&entry - entries_.data()));
    table_.SetRowState(entry.request.userData, kHistoryRequested);
    batch.push_back(entry.request);
  }
  if (!batch.empty() && hooks_.sendRequests) hooks_.sendRequests(batch);
}

void HistoryRun::Answered(Entry& entry) {
  // Every in-flight request sent before this one counts one more overtaking; the entry itself is
  // not counted, as its sentAs is not less than its own.
  for (const std::size_t at : inFlight_)
    if (entries_[at].sentAs < entry.sentAs) ++entries_[at].overtaken;
  lastHeard_ = OnlineNow();
}

void HistoryRun::Leave(Entry& entry, Want want, int state, const std::string& why) {
  // The unsent count and the in-flight list drop the entry as it leaves its old want.
  if (entry.want == Want::unsent) --unsent_;
  if (entry.want == Want::inFlight) {
    std::erase(inFlight_, static_cast<std::size_t>(&entry - entries_.data()));
    // The library keeps a request until it delivers its answer: one the run
    // no longer waits for is dropped there.
    if (want != Want::answered && hooks_.forgetRequest) hooks_.forgetRequest(entry.request.userData);
  }
  entry.want = want;
  table_.SetRowState(entry.request.userData, state, why);
}

void HistoryRun::OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                          const HistoryWriteOptions& options, const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  Entry* entry = Find(block.userData);
  // Answers to unknown keys or to settled rows are ignored; a given-up row still takes a late
  // answer.
  if (entry == nullptr || (entry->want != Want::inFlight && entry->want != Want::givenUp)) return;
  CHistoryQuery* row = table_.EditRowOfKey(block.userData);
  if (row == nullptr) return;
  // Only an answer that was still awaited counts as overtaking the requests before it.
  if (entry->want == Want::inFlight) Answered(*entry);
  const HistoryWriteResult written = WriteHistoryAnswer(group, *row, block, options);
  Leave(*entry, Want::answered, written.state, written.errorText);
  SendIntoFreePlaces(false);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::OnSearchMiss(const std::string& code, const HistoryRunSettings& settings) {
  // Misses before the requests are remembered by symbol for Request.
  if (phase_ == RunPhase::scanning || phase_ == RunPhase::selecting) missedEarly_.insert(code);
  if (phase_ != RunPhase::requesting) return;
  const auto found = entriesOfSymbol_.find(code);
  if (found == entriesOfSymbol_.end()) return;
  bool changed = false;
  for (const std::size_t at : found->second) {
    Entry& entry = entries_[at];
    // Rows already answered, stopped or not found stay as they are; given-up rows become Not
    // Found.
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
  if (phase_ == RunPhase::requesting) lastHeard_ = OnlineNow();
}

void HistoryRun::Stop(const HistoryRunSettings& settings) {
  if (phase_ != RunPhase::requesting) return;
  // Given-up rows keep Failed; the rest stop, and with nothing left open EndIfDone finishes the
  // run.
  for (Entry& entry : entries_)
    if (entry.want == Want::unsent || entry.want == Want::inFlight) Leave(entry, Want::stopped, kHistoryStopped);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::SetOnline(bool online) {
  // Repeated calls with the same value change nothing, so no stretch of online time is counted
  // twice.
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
  const std::string waited = DurationText(limit);
  // Without a login for that long what was sent gets no answer, and what was
  // not would get none either. Logged in, a request that waited the limit is
  // lost when the server answered a later one, or sent nothing at all.
  const bool lost = !online_ && now - std::max(offlineSince_, requestedAt_) >= limit;
  const bool silent = online_ && online - lastHeard_ >= limit;
  // Iterates over a copy, as Leave removes entries from inFlight_.
  for (const std::size_t at : std::vector<std::size_t>(inFlight_)) {
    Entry& entry = entries_[at];
    // Each entry's own wait is measured in online time since it was sent.
    if (lost || (online_ && online - entry.sentAt >= limit && (silent || entry.overtaken > 0)))
      Leave(entry, Want::givenUp, kHistoryFailed,
            lost ? "No connection to the server for " + waited : "No answer from the server within " + waited);
  }
  // When the connection is lost, requests never sent fail too.
  if (lost)
    for (Entry& entry : entries_)
      if (entry.want == Want::unsent) Leave(entry, Want::givenUp, kHistoryFailed, "No connection to the server for " + waited);
  // A server that stopped answering frees no places of its own: what is free
  // goes now. Rows it leaves unanswered fail; the rest are still asked for.
  SendIntoFreePlaces(true);
  table_.Refresh();
  EndIfDone(settings);
}

void HistoryRun::EndIfDone(const HistoryRunSettings& settings) {
  // The run ends only while requesting, with nothing unsent and nothing in flight.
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
  // The done message shows only for an attended run over a table with rows.
  if (settings.alertWhenDone && table_.rowCount() > 0 && attended_ && hooks_.showDone) hooks_.showDone();
}

}  // namespace lumero
