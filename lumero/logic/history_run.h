#pragma once
// One history update run: the requests of the chosen rows, each answer
// written as it comes, what the run gives up on, Stop, and the end of the run.
// The window supplies what the run does to the screen, the libraries, the
// clock and the timers. The run alone decides which requests are still
// wanted: the library is told to forget every other one.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "logic/history_table.h"

namespace lumero {

// What the end of a run reads of the settings.
struct HistoryRunSettings {
  bool alertWhenDone = false;    // "Update History Done!" at the end of an attended run
  bool refreshCharts = false;    // ask MetaStock to reload its charts
  bool updateTimer = false;      // re-arm the update timer
  int updateTimerMs = 600000;
};

struct HistoryRunHooks {
  std::function<void(const std::vector<Gelvo::HistoryRequestRec>&)> sendRequests;
  // The library drops the request of that row key: the run no longer waits for it.
  std::function<void(int key)> forgetRequest;
  std::function<void()> showDone;  // the end-of-run message
  std::function<void(bool updateEnabled, bool stopEnabled)> setActions;
  std::function<void()> closeFolders;
  std::function<void()> refreshCharts;  // empty when the library lacks the export
  std::function<void(int milliseconds)> armTimer;
  std::function<void()> stopTimer;
  // CheckAnswers is due every that many milliseconds from now on; 0: no longer.
  std::function<void(int milliseconds)> watchAnswers;
  // Milliseconds of a monotonic clock; the steady clock when empty.
  std::function<std::int64_t()> nowMs;
};

// The candles asked for each security from the settings' text: the dialog's
// default 500 when the text holds no number, else the number under the
// candle-count rule (never below 10).
int RequestedCandleCount(const QString& text);

// Requests a run keeps unanswered at once. Each answer waits in the event
// queue with a copy of its candles until it is written, and the broker answers
// far faster than securities are written: a hundred answers ahead keep both
// busy, all of a large folder's would hold every security's candles at once.
inline constexpr std::size_t kHistoryRequestsInFlight = 100;

// A server that loses a request never answers it. A request unanswered this
// long while logged in (the time of every login of the run added up) is
// Failed once the server has answered a later one or nothing at all
// meanwhile; a run that stays this long without a login fails what it still
// waits for. So every run ends, and the update timer comes back.
inline constexpr int kHistoryAnswerTimeoutMs = 3 * 60 * 1000;

struct HistoryRunLimits {
  std::size_t requestsInFlight = kHistoryRequestsInFlight;
  int answerTimeoutMs = kHistoryAnswerTimeoutMs;
};

class HistoryRun {
 public:
  HistoryRun(HistoryTable& table, HistoryRunHooks hooks, HistoryRunLimits limits = {});

  bool InProgress() const { return inProgress_; }
  // The update timer fired: false (nothing done) while a run is in progress.
  bool TimerDue();
  // A run starts: the timer is off and Update History disabled until the run
  // ends. Until its requests are out (the scan and the selection) nothing ends it.
  void Begin(bool attended);
  // The selection was cancelled: the run is over without the rest of the
  // end-of-run step; the update timer, when ticked, is armed again, so a
  // Cancel never stops the periodic update.
  void Cancel(const HistoryRunSettings& settings);
  // The selection was accepted: Stop enabled and requests for the ticked rows;
  // with none the run ends at once. The requests go out in table order, the
  // first ones at once and each further one as an earlier one is answered,
  // not found or given up; a row shows Waiting from the moment its request
  // goes out. A request that the server has passed over (as many later ones
  // answered as may be out at once) no longer holds a place, though its row
  // still waits.
  void RequestHistory(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings);
  // Writes an answer of the run and refreshes the rows. Answers whose key
  // matches no row, and those that come once the run has ended and its folders
  // are closed, are dropped and change no row.
  void OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block, const HistoryWriteOptions& options,
                const HistoryRunSettings& settings);
  // Rows of the run still waiting, those not yet sent included, become
  // Stopped, which ends the run and sends nothing more; nothing before the
  // requests are out.
  void Stop(const HistoryRunSettings& settings);
  // Sends what the run may send now and refreshes the rows while a run is in
  // progress; ends it when its requests are out and no row waits.
  void UpdateRows(const HistoryRunSettings& settings);
  // Logged in to the broker or not. The library sends its requests only while
  // logged in and sends the unanswered ones again at each login: their wait,
  // and the server's silence, pause while the login is lost and go on at the
  // next, so a connection lost again and again still ends the run.
  void SetOnline(bool online);
  // Rows waited for too long (see kHistoryAnswerTimeoutMs) become Failed with
  // a text that says why; then as UpdateRows.
  void CheckAnswers(const HistoryRunSettings& settings);

 private:
  struct Sent {
    int key = 0;
    std::int64_t since = 0;      // sent, on the clock of the time logged in
    std::size_t overtaken = 0;   // requests sent after it that the server answered
    bool answered = false;
    bool gone = false;
  };

  // Sends into the free places: however few with everyFreePlace, else only
  // once a batch fits.
  void SendMore(bool everyFreePlace = false);
  // Rows of the run not yet sent become Failed with the text and are never sent.
  void FailUnsent(const std::string& text);
  void Finish(const HistoryRunSettings& settings);
  void SetActions(bool update, bool stop);
  void Forget(int key);
  std::int64_t Now() const;
  // The milliseconds logged in so far: the clock of the waits.
  std::int64_t OnlineNow() const;

  HistoryTable& table_;
  HistoryRunHooks hooks_;
  const HistoryRunLimits limits_;
  bool inProgress_ = false;
  bool requested_ = false;  // the run's requests are out
  bool attended_ = true;
  std::vector<Gelvo::HistoryRequestRec> unsent_;  // in table order, from next_ on
  std::size_t next_ = 0;
  std::vector<Sent> inFlight_;  // in the order sent
  bool online_ = false;
  std::int64_t offlineSince_ = 0;
  std::int64_t onlineSince_ = 0;
  std::int64_t onlineBefore_ = 0;  // logged in before onlineSince_
  std::int64_t requestedAt_ = 0;
  std::int64_t lastHeard_ = 0;  // the server's last answer during the run (or its requests), logged-in clock
};

}  // namespace lumero
