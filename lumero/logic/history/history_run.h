#pragma once
// One history update run and the only ledger of it. A run goes through its
// phases (scanning its folders, the user selecting rows, requesting), and
// only an idle run may begin: that is the one gate, whoever asks (Update
// History on the toolbar, in the menu or the tray, the update timer, the
// first login's question). While requesting, the run knows of every row it
// asks for whether it is unsent, in flight, dropped (asked, but forgotten by
// the library to keep it within its bound), answered, not found, given up or
// stopped; it sets the table's row states, which the table only shows, and it
// alone tells the library which requests to forget. Answers and search misses
// reach it whatever connection brought them.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "logic/history/history_table.h"
#include "logic/history/history_writer.h"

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
  // CheckWaits is due every that many milliseconds from now on; 0: no longer.
  std::function<void(int milliseconds)> watchWaits;
  // Milliseconds of a monotonic clock; the steady clock when empty.
  std::function<std::int64_t()> nowMs;
  // A run asked for while another was in progress is owed now that it is over.
  std::function<void()> startOwedRun;
};

// The request of a scanned row: in full (backward, from no start) when
// reloadAll is set or the security holds no bar, else from its last time.
// The row keeps both choices for the writing of its answer.
Gelvo::HistoryRequestRec HistoryRequestOf(HistoryRow& row, bool reloadAll, int maxCandleCount);

// The candles asked for each security from the settings' text: the dialog's
// default 500 when the text holds no number, else the number under the
// candle-count rule (never below 10).
int RequestedCandleCount(const QString& text);

// Requests that hold a place among those out at once. Each answer waits in
// the event queue with a copy of its candles until it is written, and the
// broker answers far faster than securities are written: a hundred answers
// ahead keep both busy, all of a large folder's would hold every security's
// candles at once.
inline constexpr std::size_t kHistoryRequestsInFlight = 100;

// Requests the library keeps unanswered at most: those holding a place, and
// those the server passed over or that went out while it said nothing, whose
// answers may still come. Past this the oldest of the latter are dropped (the
// library forgets them) and asked for once more, after the rows never asked,
// once the server has answered since.
inline constexpr std::size_t kHistoryRequestsKept = 5 * kHistoryRequestsInFlight;

// A server that loses a request never answers it. A request unanswered this
// long while logged in (the time of every login of the run added up) is given
// up (Failed) once the server has answered one sent after it. A run gives up
// all it still wants (Failed, asked again by the next run) once every row has
// been asked for and the server has answered nothing for this long while
// logged in (neither an answer, nor a miss, nor a part of a packet, nor an
// answer to a request the library no longer keeps), or once it has been this
// long without a connection: without a login, or logged in over a link that
// brought no byte (not even a keep-alive line). While the server says
// nothing, the requests out give up their places and the next go out, so that
// every row of the run is asked for within a tenth of this wait: a block of
// rows the server never answers, wherever it lies, holds up no other row. So
// every run ends within this wait of its server's last answer or byte, and
// the update timer comes back.
inline constexpr int kHistoryAnswerTimeoutMs = 3 * 60 * 1000;

// How often a run looks at its waits under that limit: a hundredth of it, at
// least every second.
int HistoryCheckPeriodMs(int answerTimeoutMs);

struct HistoryRunLimits {
  std::size_t requestsInFlight = kHistoryRequestsInFlight;
  int answerTimeoutMs = kHistoryAnswerTimeoutMs;
  std::size_t requestsKept = kHistoryRequestsKept;  // never below requestsInFlight
};

enum class RunPhase {
  idle,
  scanning,   // the folders are read into the table
  selecting,  // the user ticks the rows (attended runs)
  requesting, // the requests go out and the answers are written
};

class HistoryRun {
 public:
  HistoryRun(HistoryTable& table, HistoryRunHooks hooks, HistoryRunLimits limits = {});

  RunPhase Phase() const { return phase_; }
  bool InProgress() const { return phase_ != RunPhase::idle; }
  // A run has begun since the program started.
  bool EverBegun() const { return everBegun_; }

  // The one gate: an idle run begins (scanning; the update timer off, Update
  // History and Stop disabled) and true is returned; otherwise nothing
  // happens and false is returned.
  bool Begin(bool attended);
  // The user asked for an attended run (the first login's question answered
  // Yes): true when none is in progress, so one may begin now; otherwise one
  // is owed, and the hook startOwedRun comes once the run in progress is over.
  bool AskForRun();
  // The scan is over: the rows are the user's to select.
  void Scanned();
  // The selection was cancelled: the run is over without the rest of the
  // end-of-run step; the update timer, when ticked, is armed again, so a
  // Cancel never stops the periodic update.
  void Cancel(const HistoryRunSettings& settings);
  // The selection was accepted: the ticked rows are requested in table order
  // and show Waiting, the unticked ones Skipped; with none the run ends at
  // once. A window of requests is out at once (see SendIntoFreePlaces).
  void Request(bool reloadAll, int maxCandleCount, const HistoryRunSettings& settings);
  // An answer: written into its security when the run waits for its key (in
  // flight, dropped, or given up but answered after all); any other is
  // dropped and changes no row.
  void OnAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block, const HistoryWriteOptions& options,
                const HistoryRunSettings& settings);
  // The server does not know code: the run's rows of that symbol that it
  // still wants are Not Found, never (again) asked for, and forgotten. One
  // heard before the requests go out (while scanning or selecting) keeps the
  // rows of that symbol from being asked for.
  void OnSearchMiss(const std::string& code, const HistoryRunSettings& settings);
  // The server is answering, though no answer of the run came: a part of a
  // packet arrived, or an answer to a request the library no longer keeps.
  void HeardFromServer();
  // Bytes of the connection arrived, a keep-alive line as much as an answer:
  // the link is alive, whatever the server answers.
  void LinkHeard();
  // Every row the run still wants becomes Stopped and is forgotten, which
  // ends the run; nothing before the requests go out.
  void Stop(const HistoryRunSettings& settings);
  // Logged in to the broker or not. The library sends its requests only while
  // logged in and sends the unanswered ones again at each login: their wait,
  // and the server's silence, pause while the login is lost and go on at the
  // next, so a connection lost again and again still ends the run.
  void SetOnline(bool online);
  // What has waited too long is given up (see kHistoryAnswerTimeoutMs). While
  // the server says nothing, the requests out give up their places and as many
  // more go out as the pace asks (every row within a tenth of the wait); the
  // free places are filled, however few, and the run ends once it wants
  // nothing more.
  void CheckWaits(const HistoryRunSettings& settings);

 private:
  // unsent: never asked; inFlight: asked, kept by the library; dropped: asked,
  // forgotten by the library to keep it within its bound, still wanted.
  enum class Want { unsent, inFlight, dropped, answered, notFound, givenUp, stopped };
  struct Entry {
    Gelvo::HistoryRequestRec request{};
    Want want = Want::unsent;
    int asks = 0;                 // times it was sent: once, and once more after a drop
    std::uint64_t sentAs = 0;     // the order it was last sent in
    std::int64_t sentAt = 0;      // when it was last sent, on the clock of the time logged in
    std::size_t overtaken = 0;    // requests sent after it that the server answered since
    std::uint64_t droppedAfter = 0;  // the signs of answers heard before it was dropped
  };

  // Sends into the places that in-flight requests leave free: however few
  // with everyFreePlace, else only a tenth of the window at a time (each
  // send is a message of its own to the server), or all that is left.
  void SendIntoFreePlaces(bool everyFreePlace);
  // Sends the next requests, at most that many: the unsent ones in table
  // order, then the dropped ones not yet asked for twice, in the order
  // dropped, once the server has answered since their drop (a server silent
  // since would not answer them either). The library is kept within its
  // bound first.
  void SendNext(std::size_t most);
  // Whether the next dropped row may be asked for again.
  bool AgainDue();
  // Rows to be sent now: unsent, or dropped and due again.
  std::size_t ToSend() { return unsent_ + (AgainDue() ? again_ : 0); }
  // Whether entry (in flight) holds one of the window's places.
  bool HoldsPlace(const Entry& entry) const;
  // Drops the oldest requests out that hold no place until adding more leaves
  // at most the bound kept by the library.
  void MakeRoomFor(std::size_t more);
  // While the server says nothing: every request out gives up its place and
  // the next go out, a window for each step of the pace that has passed.
  void MoveOnWhileSilent(std::int64_t online);
  // Every row the run still wants fails for that reason, which ends the run.
  void GiveUpAll(const QString& why);
  // The server answered entry (candles or a miss): it overtakes those sent before it.
  void Answered(Entry& entry);
  void Leave(Entry& entry, Want want, int state, const QString& why = {});
  void EndIfDone(const HistoryRunSettings& settings);
  void Finish(const HistoryRunSettings& settings);
  // The run owed, now that none is in progress.
  void StartOwedRun();
  void SetActions(bool update, bool stop);
  std::int64_t Now() const;
  // The milliseconds logged in so far: the clock of the waits.
  std::int64_t OnlineNow() const;
  Entry* Find(int key);
  std::size_t At(const Entry& entry) const { return static_cast<std::size_t>(&entry - entries_.data()); }

  HistoryTable& table_;
  HistoryRunHooks hooks_;
  const HistoryRunLimits limits_;
  RunPhase phase_ = RunPhase::idle;
  bool everBegun_ = false;
  bool attended_ = true;
  bool runOwed_ = false;

  std::set<std::string> missedEarly_;  // symbols the server did not know before the requests went out
  std::vector<Entry> entries_;  // the ticked rows, in table order
  std::unordered_map<int, std::size_t> entryOfKey_;
  std::unordered_map<std::string, std::vector<std::size_t>> entriesOfSymbol_;
  std::size_t nextUnsent_ = 0;
  std::size_t unsent_ = 0;
  std::vector<std::size_t> inFlight_;  // in the order sent
  std::vector<std::size_t> dropped_;   // in the order dropped; rows that left that state are passed over
  std::size_t droppedWanted_ = 0;      // entries dropped and still wanted
  std::size_t nextAgain_ = 0;          // the next of dropped_ to send again
  std::size_t again_ = 0;              // entries dropped, still wanted, asked for once
  std::uint64_t sends_ = 0;
  std::uint64_t answeredAs_ = 0;  // the latest sent of the requests the server answered
  std::uint64_t heard_ = 0;       // signs of answers during the run
  std::uint64_t placesFrom_ = 0;  // requests sent as this or earlier hold no place: the server said nothing
  std::int64_t paceMs_ = 1;       // while the server says nothing, a window goes out every that long
  // How long the server takes to show it answers: its longest wait of late,
  // falling by an eighth at each sign, so that its own pace is not taken for silence.
  std::int64_t answerGapMs_ = 0;

  bool online_ = false;
  std::int64_t offlineSince_ = 0;
  std::int64_t onlineSince_ = 0;
  std::int64_t onlineBefore_ = 0;  // logged in before onlineSince_
  std::int64_t requestedAt_ = 0;
  std::int64_t lastHeard_ = 0;  // the server's last sign during the run (or its requests), logged-in clock
  std::int64_t lastMove_ = 0;   // when the places last moved on for want of an answer, logged-in clock
  std::int64_t lastByteAt_ = 0;  // the link's last byte
};

}  // namespace lumero
