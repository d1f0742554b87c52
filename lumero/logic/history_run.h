#pragma once
// One history update run: the requests of the chosen rows, each answer
// written as it comes, Stop, and the end of the run. The window supplies what
// the run does to the screen, the libraries and the update timer.

#include <QString>
#include <cstddef>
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
  std::function<void()> showDone;  // the end-of-run message
  std::function<void(bool updateEnabled, bool stopEnabled)> setActions;
  std::function<void()> closeFolders;
  std::function<void()> refreshCharts;  // empty when the library lacks the export
  std::function<void(int milliseconds)> armTimer;
  std::function<void()> stopTimer;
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

class HistoryRun {
 public:
  HistoryRun(HistoryTable& table, HistoryRunHooks hooks, std::size_t requestsInFlight = kHistoryRequestsInFlight);

  bool InProgress() const { return inProgress_; }
  // The update timer fired: false (nothing done) while a run is in progress.
  bool TimerDue();
  // A run starts: the timer is off and Update History disabled until the run
  // ends. Until its requests are out (the scan and the selection) nothing ends it.
  void Begin(bool attended);
  // The selection was cancelled: the run is over without an end-of-run step (the timer stays off).
  void Cancel();
  // The selection was accepted: Stop enabled and requests for the ticked rows,
  // which all show Waiting; with none the run ends at once. The requests go
  // out in table order, the first ones at once and each further one as an
  // earlier one is answered or its row leaves Waiting (Not Found).
  void RequestHistory(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings);
  // Writes an answer of the run and refreshes the rows. Answers whose key
  // matches no row, and those that come once the run has ended and its folders
  // are closed, are dropped and change no row.
  void OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block, const HistoryWriteOptions& options,
                const HistoryRunSettings& settings);
  // Waiting rows, those not yet sent included, become Stopped, which ends the
  // run and sends nothing more; nothing before the requests are out.
  void Stop(const HistoryRunSettings& settings);
  // Sends what the run may send now and refreshes the rows while a run is in
  // progress; ends it when its requests are out and no row waits.
  void UpdateRows(const HistoryRunSettings& settings);

 private:
  void SendMore();
  void Finish(const HistoryRunSettings& settings);
  void SetActions(bool update, bool stop);

  HistoryTable& table_;
  HistoryRunHooks hooks_;
  const std::size_t requestsInFlight_;
  bool inProgress_ = false;
  bool requested_ = false;  // the run's requests are out
  bool attended_ = true;
  std::vector<Gelvo::HistoryRequestRec> unsent_;  // in table order, from next_ on
  std::size_t next_ = 0;
  std::vector<int> inFlight_;  // keys of sent rows that may still wait
};

}  // namespace lumero
