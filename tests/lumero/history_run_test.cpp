// A history run over a data folder made by our own library, with the window's
// side recorded.
#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "history_folder.h"
#include "logic/history/history_run.h"

namespace lumero {
namespace {

class HistoryRunTest : public HistoryFolder {
 protected:
  void SetUp() override {
    HistoryFolder::SetUp();
    MakeRun({});
    settings_.alertWhenDone = true;
    settings_.refreshCharts = true;
    settings_.updateTimer = true;
    settings_.updateTimerMs = 180000;
  }
  void MakeRun(HistoryRunLimits limits) {
    HistoryRunHooks hooks;
    hooks.sendRequests = [this](const std::vector<Gelvo::HistoryRequestRec>& requests) {
      std::vector<int> keys;
      for (const auto& r : requests) {
        sent_.push_back(r.userData);
        keys.push_back(r.userData);
        EXPECT_EQ(std::string(r.name), FieldText(table_.Row(table_.RowOfKey(r.userData)).security.symbol, 15));
      }
      batches_.push_back(keys);
      events_.push_back("send");
    };
    hooks.forgetRequest = [this](int key) { forgotten_.push_back(key); };
    hooks.showDone = [this] { events_.push_back("done box"); };
    hooks.setActions = [this](bool update, bool stop) {
      events_.push_back(update ? "idle" : stop ? "running" : "busy");
    };
    hooks.closeFolders = [this] {
      CloseAll(group_);
      events_.push_back("close");
    };
    hooks.refreshCharts = [this] { events_.push_back("refresh"); };
    hooks.armTimer = [this](int ms) { events_.push_back("timer " + std::to_string(ms)); };
    hooks.stopTimer = [this] { events_.push_back("timer off"); };
    hooks.watchWaits = [this](int ms) { watchMs_ = ms; };
    hooks.nowMs = [this] { return now_; };
    hooks.startOwedRun = [this] { events_.push_back("owed run"); };
    run_ = std::make_unique<HistoryRun>(table_, std::move(hooks), limits);
    run_->SetOnline(online_);
  }
  // Logged in or not, for this run and the ones made later.
  void Online(bool online) {
    online_ = online;
    run_->SetOnline(online);
  }
  void Start(bool attended) {
    ASSERT_TRUE(run_->Begin(attended));
    Scan();
    run_->Scanned();
    events_.clear();
  }
  // An unattended run of every row with that many requests out at once and that limit of waiting.
  void RunAll(std::size_t window, int limitMs = kHistoryAnswerTimeoutMs) {
    MakeRun({window, limitMs});
    sent_.clear();
    batches_.clear();
    forgotten_.clear();
    Start(false);
    TickAll();
    run_->Request(false, 500, settings_);
  }
  void Answer(int key) {
    run_->OnAnswer(*group_, HistoryBlock{key, 1, {Candle(kMay4, 5)}}, options_, settings_);
  }
  QStringList Statuses() {
    QStringList out;
    for (int row = 0; row < table_.rowCount(); ++row) out << Cell(row, HistoryTable::kStatus);
    return out;
  }
  // The balloon of a row's status.
  QString Why(int row) { return table_.Row(row).errorText; }
  void AddSecurities(std::initializer_list<const char*> symbols) {
    for (const char* symbol : symbols) ASSERT_EQ(create_(folder_.c_str(), symbol, symbol, 'D', 0), 1);
  }

  std::unique_ptr<HistoryRun> run_;
  HistoryRunSettings settings_;
  std::vector<int> sent_;
  std::vector<std::vector<int>> batches_;  // keys of each send
  std::vector<int> forgotten_;
  std::vector<std::string> events_;
  std::int64_t now_ = 1'000'000;
  int watchMs_ = 0;
  bool online_ = false;
};

TEST_F(HistoryRunTest, NoTickedRowSendsNothingAndEndsTheRunAtOnce) {
  Start(true);
  run_->Request(false, 500, settings_);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"running", "idle", "close", "refresh", "timer 180000", "done box"}));
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");
}

TEST_F(HistoryRunTest, AnUnattendedRunShowsNothing) {
  Start(false);
  TickAll();
  run_->Request(false, 500, settings_);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_TRUE(run_->InProgress());
  run_->Stop(settings_);
  EXPECT_EQ(events_, (std::vector<std::string>{"running", "send", "idle", "close", "refresh", "timer 180000"}));
}

TEST_F(HistoryRunTest, StopEndsTheRunAndALateAnswerLeavesItsRowStopped) {
  Start(true);
  TickAll();
  settings_.alertWhenDone = false;
  settings_.refreshCharts = false;
  run_->Request(false, 500, settings_);
  EXPECT_EQ(sent_, (std::vector<int>{5000, 5001, 5002}));
  run_->Stop(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"running", "send", "idle", "close", "timer 180000"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, HistoryTable::kStatus), "Stopped");
  EXPECT_EQ(group_->GetFirst(), nullptr);

  // The folders are closed: an answer that still comes is not written and shows no error.
  run_->OnAnswer(*group_, HistoryBlock{5002, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_EQ(table_.Row(2).State(), kHistoryStopped);
  EXPECT_TRUE(table_.Row(2).errorText.isEmpty());
  EXPECT_TRUE(Read(2).empty());
}

// The scan and the selection let events through; what comes then (a search
// miss, Stop, a second start) ends nothing until the requests are out, so the
// folders stay open under the scan and the requests still go out, but for
// the symbols the server said it does not know.
TEST_F(HistoryRunTest, NothingEndsARunBeforeItsRequestsAreOut) {
  ASSERT_TRUE(run_->Begin(false));
  EXPECT_EQ(run_->Phase(), RunPhase::scanning);
  EXPECT_EQ(events_, (std::vector<std::string>{"timer off", "busy"})) << "Stop is not offered yet";
  events_.clear();
  CloseAll(group_);
  group_->Open(folder_.c_str());
  int yields = 0;
  table_.Scan(*group_, {}, [&] {
    ++yields;
    EXPECT_FALSE(run_->Begin(true)) << "the one gate";
    run_->OnSearchMiss("ABC", settings_);
    run_->Stop(settings_);
    run_->CheckWaits(settings_);
  });
  ASSERT_GT(yields, 0);
  ASSERT_EQ(table_.rowCount(), 3);
  run_->Scanned();
  EXPECT_EQ(run_->Phase(), RunPhase::selecting);
  EXPECT_FALSE(run_->Begin(false));
  EXPECT_NE(group_->GetFirst(), nullptr) << "the folders stay open";
  // A miss while the selection shows.
  run_->OnSearchMiss("ABC", settings_);
  EXPECT_EQ(run_->Phase(), RunPhase::selecting);
  EXPECT_TRUE(events_.empty());

  TickAll();
  run_->Request(false, 500, settings_);
  ASSERT_EQ(sent_, (std::vector<int>{table_.Row(2).key})) << "the rows the server does not know are not asked for";
  EXPECT_TRUE(run_->InProgress());
  run_->OnAnswer(*group_, HistoryBlock{table_.Row(2).key, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Read(2).size(), 1u) << "written while the folder was open";
}

// Only a window of requests is out; every row the run wants shows Waiting
// from the start, its request out or not. Each row that stops waiting
// (written, not found) lets the next request go; Stop stops the unsent rows
// too and sends nothing more. The library forgets every request the run gave
// up, and none it had answered.
TEST_F(HistoryRunTest, AWindowOfRequestsIsOutAndEachEndedRowSendsTheNext) {
  RunAll(2);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}}));
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Waiting", "Waiting"})) << "the third not requested yet";
  Answer(4999);
  EXPECT_EQ(batches_.size(), 1u) << "an answer of no row of the run frees no place";
  Answer(5001);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}, {5002}}));
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Done", "Waiting"}));
  Answer(5000);
  EXPECT_TRUE(run_->InProgress());
  Answer(5002);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Done", "Done"}));
  EXPECT_TRUE(forgotten_.empty());

  // A miss of an unsent row's symbol: it is never asked for; one of a sent row frees its place.
  RunAll(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5003}}));
  run_->OnSearchMiss("abc", settings_);
  EXPECT_EQ(batches_.size(), 1u);
  run_->OnSearchMiss("ABC", settings_);
  EXPECT_EQ(batches_.size(), 1u) << "the other rows are not found";
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Not Found", "Not Found", "Not Found"}));
  EXPECT_EQ(forgotten_, (std::vector<int>{5003}));

  RunAll(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5006}}));
  run_->Stop(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Stopped", "Stopped", "Stopped"}));
  EXPECT_EQ(forgotten_, (std::vector<int>{5006}));
  Answer(5006);
  EXPECT_EQ(batches_.size(), 1u) << "nothing more is sent";
}

// Places freed one by one are filled a tenth of the window at a time (each
// send is a message to the server), or with all that is left.
TEST_F(HistoryRunTest, FreedPlacesAreFilledATenthOfTheWindowAtATime) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 22; ++i) symbols.push_back("S" + std::to_string(i));
  for (const std::string& symbol : symbols) ASSERT_EQ(create_(folder_.c_str(), symbol.c_str(), symbol.c_str(), 'D', 0), 1);
  RunAll(20);  // 25 rows, keys 5000-5024
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].size(), 20u);
  Answer(5000);
  EXPECT_EQ(batches_.size(), 1u) << "one free place waits for a second";
  Answer(5001);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], (std::vector<int>{5020, 5021}));
  Answer(5002);
  Answer(5003);
  ASSERT_EQ(batches_.size(), 3u);
  EXPECT_EQ(batches_[2], (std::vector<int>{5022, 5023}));
  Answer(5004);
  ASSERT_EQ(batches_.size(), 4u) << "the last one goes as soon as a place is free";
  EXPECT_EQ(batches_[3], (std::vector<int>{5024}));
  for (int key = 5005; key < 5025; ++key) Answer(key);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses().count(QStringLiteral("Done")), 25);
}

// A server that stops answering frees no more places: a lone free place goes
// out at the next check instead of waiting for a second that never comes, and
// the answers to it keep the run going.
TEST_F(HistoryRunTest, APlaceLeftFreeByAServerThatStoppedAnsweringGoesOutAtTheNextCheck) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 22; ++i) symbols.push_back("S" + std::to_string(i));
  for (const std::string& symbol : symbols) ASSERT_EQ(create_(folder_.c_str(), symbol.c_str(), symbol.c_str(), 'D', 0), 1);
  Online(true);
  RunAll(20);  // 25 rows, keys 5000-5024; the server loses 5001-5019
  Answer(5000);
  ASSERT_EQ(batches_.size(), 1u);
  run_->CheckWaits(settings_);
  ASSERT_EQ(batches_.size(), 2u) << "the free place waits for no second one";
  EXPECT_EQ(batches_[1], (std::vector<int>{5020}));
  Answer(5020);
  run_->CheckWaits(settings_);
  ASSERT_EQ(batches_.size(), 3u);
  EXPECT_EQ(batches_[2], (std::vector<int>{5021}));
  EXPECT_EQ(Statuses().count(QStringLiteral("Done")), 2);
  EXPECT_TRUE(run_->InProgress());
}

// A request the server passed over, answering as many later ones as may be
// out at once, no longer holds a place: the rest still go out. Once it has
// waited the limit it is Failed and forgotten, and the run ends.
TEST_F(HistoryRunTest, ARequestTheServerPassedOverLetsTheOthersGoAndFailsAtTheLimit) {
  ASSERT_NO_FATAL_FAILURE(AddSecurities({"DDD", "EEE"}));
  Online(true);
  RunAll(2, 60000);
  EXPECT_EQ(watchMs_, 600) << "checked a hundred times within the limit";
  ASSERT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}}));
  now_ += 1000;
  Answer(5001);
  ASSERT_EQ(batches_.back(), (std::vector<int>{5002})) << "5000 still holds its place";
  Answer(5002);
  ASSERT_EQ(batches_.back(), (std::vector<int>{5003, 5004})) << "passed over twice: its place is free";
  Answer(5003);
  Answer(5004);
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Done", "Done", "Done", "Done"}));

  now_ += 58999;
  run_->CheckWaits(settings_);
  EXPECT_TRUE(run_->InProgress()) << "not a minute yet";
  now_ += 1;
  events_.clear();
  run_->CheckWaits(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Failed", "Done", "Done", "Done", "Done"}));
  EXPECT_EQ(Why(0), QStringLiteral("Сервер не ответил за 1 минуту"));
  EXPECT_TRUE(table_.index(0, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  EXPECT_EQ(forgotten_, (std::vector<int>{5000}));
  EXPECT_EQ(events_, (std::vector<std::string>{"idle", "close", "refresh", "timer 180000"})) << "the timer comes back";
  EXPECT_EQ(watchMs_, 0);
}

// A server that answers in order, however slowly, loses nothing while it
// answers. One that answers nothing for the limit while its keep-alive lines
// still come ends the run: every row the run still wants fails, asked or not.
TEST_F(HistoryRunTest, ASlowServerIsWaitedForAndOneThatAnswersNothingForTheLimitEndsTheRun) {
  Online(true);
  RunAll(2, 1000);
  ASSERT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}}));
  now_ += 999;
  Answer(5000);
  now_ += 500;
  run_->LinkHeard();
  run_->CheckWaits(settings_);
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Waiting", "Waiting"})) << "5001 waited longer, but nothing passed it";

  now_ += 499;
  run_->LinkHeard();
  run_->CheckWaits(settings_);
  EXPECT_TRUE(run_->InProgress());
  now_ += 1;
  run_->CheckWaits(settings_);
  EXPECT_FALSE(run_->InProgress()) << "a second without an answer";
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Failed", "Failed"}));
  EXPECT_EQ(Why(1), QStringLiteral("Сервер не ответил за 1 секунду"));
  EXPECT_EQ(Why(2), QStringLiteral("Сервер не ответил за 1 секунду"));
  EXPECT_EQ(forgotten_, (std::vector<int>{5001, 5002}));

  // While the server is silent, the rest go out a window at a time, every row
  // within a tenth of the limit; at the limit every row still wanted fails at once.
  RunAll(1, 90000);
  ASSERT_EQ(batches_, (std::vector<std::vector<int>>{{5003}}));
  const std::int64_t start = now_;
  std::vector<std::int64_t> sentAt;
  while (run_->InProgress() && now_ - start < 100000) {
    now_ += watchMs_;
    run_->LinkHeard();
    run_->CheckWaits(settings_);
    while (sentAt.size() + 1 < batches_.size()) sentAt.push_back(now_ - start);
  }
  EXPECT_EQ(now_ - start, 90000);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5003}, {5004}, {5005}}));
  ASSERT_EQ(sentAt.size(), 2u);
  EXPECT_LE(sentAt.back(), 9000) << "within a tenth of the limit";
  EXPECT_EQ(Statuses(), (QStringList{"Failed", "Failed", "Failed"}));
  EXPECT_EQ(Why(0), QStringLiteral("Сервер не ответил за 90 секунд"));
  EXPECT_EQ(forgotten_, (std::vector<int>{5003, 5004, 5005}));
}

// A server that answers nothing, however many securities the run wants: the
// run asks for every row within a tenth of the limit, keeping no more
// requests out than its bound, and ends one limit after its requests went
// out; every row fails and the next run asks again.
TEST_F(HistoryRunTest, AServerThatAnswersNothingEndsTheRunWithinOneLimitWhateverItsSize) {
  std::vector<std::string> names;
  for (int i = 0; i < 57; ++i) names.push_back("S" + std::to_string(i));
  for (const std::string& name : names) ASSERT_EQ(create_(folder_.c_str(), name.c_str(), name.c_str(), 'D', 0), 1);
  Online(true);
  MakeRun({20, 60000, 40});
  Start(false);
  TickAll();
  run_->Request(false, 500, settings_);  // 60 rows, keys 5000-5059
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].size(), 20u);
  const std::int64_t start = now_;
  while (run_->InProgress() && now_ - start < 70000) {
    now_ += watchMs_;
    run_->LinkHeard();
    run_->CheckWaits(settings_);
    ASSERT_LE(sent_.size() - forgotten_.size(), 40u) << "kept by the library at once";
    if (now_ - start >= 6000) {
      ASSERT_EQ(std::set<int>(sent_.begin(), sent_.end()).size(), 60u) << "every row asked for within a tenth of the limit";
    }
  }
  EXPECT_EQ(now_ - start, 60000);
  EXPECT_EQ(Statuses().count(QStringLiteral("Failed")), 60);
  EXPECT_EQ(Why(59), QStringLiteral("Сервер не ответил за 1 минуту"));
  std::vector<int> forgotten = forgotten_, sent = sent_;
  std::sort(forgotten.begin(), forgotten.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(forgotten, sent) << "the library forgets what was sent";
  EXPECT_EQ(events_.back(), "timer 180000");
}

// The server's last answer and the link's last byte: a run waits the limit
// from each and ends at whichever comes first, saying which it was. Only the
// time logged in counts for the answers; the link's silence counts as being
// without a connection.
TEST_F(HistoryRunTest, ARunEndsALimitAfterTheServersLastAnswerOrTheLinksLastByte) {
  struct Case {
    const char* what;
    bool answerAtFirst;        // the server answers one request at 30 seconds
    std::int64_t bytesUntil;   // keep-alive lines come until then
    std::int64_t endsAt;
    const char* why;
  } cases[] = {
      {"keep-alive lines throughout, one answer", true, 1000000, 90000, "Сервер не ответил за 1 минуту"},
      {"keep-alive lines throughout, no answer", false, 1000000, 60000, "Сервер не ответил за 1 минуту"},
      {"the link silent after its last answer", true, 30000, 90000, "Связи с сервером не было 1 минуту"},
      {"the link silent after 50 seconds, one answer", true, 50000, 90000, "Сервер не ответил за 1 минуту"},
      {"the link silent from the start", false, 0, 60000, "Связи с сервером не было 1 минуту"},
  };
  ASSERT_NO_FATAL_FAILURE(AddSecurities({"DDD", "EEE"}));
  Online(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunAll(1, 60000);
    const std::int64_t start = now_;
    while (run_->InProgress() && now_ - start < 200000) {
      now_ += 1000;
      const std::int64_t at = now_ - start;
      if (c.answerAtFirst && at == 30000) Answer(batches_.front().front());
      if (at <= c.bytesUntil) run_->LinkHeard();
      run_->CheckWaits(settings_);
      if (run_->InProgress()) ASSERT_LT(at, c.endsAt);
    }
    EXPECT_EQ(now_ - start, c.endsAt);
    EXPECT_EQ(Why(table_.rowCount() - 1), QString::fromUtf8(c.why));
  }
}

// Without a login the requests wait in the library. A loss that a login ends
// within the limit loses nothing: the login sends them again, and the time
// without a login does not count. Without a login for the limit the run
// fails what it waits for.
TEST_F(HistoryRunTest, WithoutALoginForTheLimitTheRunFailsWhatItWaitsFor) {
  Online(true);
  RunAll(2, 1000);
  Online(false);
  now_ += 999;
  run_->CheckWaits(settings_);
  Online(true);
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Waiting", "Waiting"}));
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}})) << "nothing moves on without a login";
  Answer(5001);
  now_ += 999;
  run_->CheckWaits(settings_);
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Done", "Waiting"})) << "passed over, but sent again at the login";
  Answer(5002);
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Done", "Done"}));

  Online(false);
  now_ += 1000;
  run_->CheckWaits(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Why(0), QStringLiteral("Связи с сервером не было 1 секунду"));
  EXPECT_EQ(forgotten_, (std::vector<int>{5000}));

  // A run that begins without a connection has the limit from its start.
  now_ += 60000;
  RunAll(1, 1000);
  now_ += 999;
  run_->CheckWaits(settings_);
  EXPECT_TRUE(run_->InProgress());
  now_ += 1;
  run_->CheckWaits(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Failed", "Failed", "Failed"}));
  EXPECT_EQ(Why(2), QStringLiteral("Связи с сервером не было 1 секунду"));
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5003}}));
  EXPECT_EQ(forgotten_, (std::vector<int>{5003}));
}

// A connection lost and regained again and again, each time before the
// limit (a proxy that cuts the stream every two minutes): only the time
// logged in counts, so a request the server never answers, and a server that
// answers nothing, still end the run once they add up to the limit.
TEST_F(HistoryRunTest, AConnectionRegainedAgainAndAgainStillEndsTheRun) {
  const auto flapUntilOver = [&](int cycles) {
    // Online 400 ms and offline 100 ms per cycle: never offline for the limit.
    for (int i = 0; i < cycles && run_->InProgress(); ++i) {
      now_ += 400;
      run_->CheckWaits(settings_);
      Online(false);
      now_ += 100;
      run_->CheckWaits(settings_);
      Online(true);
    }
  };
  // The server answers every request but the first.
  ASSERT_NO_FATAL_FAILURE(AddSecurities({"DDD", "EEE"}));
  Online(true);
  RunAll(3, 1000);
  Answer(5001);
  Answer(5002);
  Answer(5003);
  Answer(5004);
  flapUntilOver(2);
  EXPECT_TRUE(run_->InProgress()) << "800 ms logged in";
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Done", "Done", "Done", "Done"}));
  flapUntilOver(20);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Failed", "Done", "Done", "Done", "Done"}));
  EXPECT_EQ(Why(0), QStringLiteral("Сервер не ответил за 1 секунду"));
  EXPECT_EQ(events_.back(), "timer 180000");

  // The server answers nothing at all: a second logged in, and every row fails.
  RunAll(1, 1000);
  flapUntilOver(2);
  EXPECT_TRUE(run_->InProgress()) << "800 ms logged in";
  flapUntilOver(1);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Failed", "Failed", "Failed", "Failed", "Failed"}));
  EXPECT_EQ(Why(4), QStringLiteral("Сервер не ответил за 1 секунду"));
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5005}, {5006, 5007, 5008, 5009}}))
      << "the rest at the first check while it said nothing";
}

TEST(RequestedCandleCount, EmptyOrUnreadableIsTheDefaultOtherwiseTheRuleApplies) {
  const std::pair<const char*, int> cases[] = {
      {"", 500},     {"   ", 500},     {"abc", 500},      {"-", 500},     {"500", 500}, {"0", 10},
      {"-5", 10},    {"5", 10},        {"12abc", 12},     {" 321", 321},  {"65000", 65000},
      {"65001", 64000}, {"4294967291", 64000}, {"99999999999999999999", 64000},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(RequestedCandleCount(QString::fromLatin1(text)), count) << text;
}

TEST_F(HistoryRunTest, TheLastAnswerEndsTheRunAndUnknownKeysAreDropped) {
  Start(true);
  table_.setData(table_.index(2, 0), Qt::Checked, Qt::CheckStateRole);
  run_->Request(false, 500, settings_);
  ASSERT_EQ(sent_, (std::vector<int>{5002}));
  run_->OnAnswer(*group_, HistoryBlock{4999, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_TRUE(run_->InProgress()) << "an answer of an earlier run";
  run_->OnAnswer(*group_, HistoryBlock{5002, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Done");
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");
  EXPECT_EQ(Read(2).size(), 1u);
}

// A run asked for while none is in progress may begin at once; one asked for
// during a run (by as many asks as come) is owed once, when that run is over,
// however it ends.
TEST_F(HistoryRunTest, ARunAskedForDuringARunIsOwedOnceWhenItEnds) {
  EXPECT_TRUE(run_->AskForRun());
  EXPECT_TRUE(events_.empty());
  Start(false);
  TickAll();
  run_->Request(false, 500, settings_);
  EXPECT_FALSE(run_->AskForRun());
  EXPECT_FALSE(run_->AskForRun());
  run_->Stop(settings_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "owed run"), 1);
  EXPECT_EQ(events_.back(), "owed run") << "after the rest of the run's end";
  events_.clear();
  Start(true);
  run_->Cancel(settings_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "owed run"), 0) << "owed once";
  Start(true);
  EXPECT_FALSE(run_->AskForRun());
  run_->Cancel(settings_);
  EXPECT_EQ(events_.back(), "owed run") << "a cancelled selection ends the run too";
}

// A cancelled selection ends the run: the timer comes back when it is
// ticked, and stays off when it is not.
TEST_F(HistoryRunTest, TheTimerStartsNothingWhileARunIsInProgressAndACancelArmsItAgain) {
  EXPECT_FALSE(run_->EverBegun());
  Start(true);
  EXPECT_TRUE(run_->EverBegun());
  EXPECT_FALSE(run_->Begin(false)) << "the timer's start while the selection shows";
  EXPECT_TRUE(events_.empty());
  run_->Cancel(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"close", "idle", "timer 180000"}));
  events_.clear();
  run_->Stop(settings_);
  EXPECT_TRUE(events_.empty()) << "no run, nothing to stop";

  Start(true);
  settings_.updateTimer = false;
  run_->Cancel(settings_);
  EXPECT_EQ(events_, (std::vector<std::string>{"close", "idle"}));
}

// One large answer over a slow link arrives for longer than the limit: while
// parts of it come, the server is answering, and nothing it has been asked
// fails or is left unasked. Once nothing comes at all for the limit, what it
// left unanswered fails.
TEST_F(HistoryRunTest, PartsOfALargeAnswerArrivingCountAsTheServerAnswering) {
  Online(true);
  RunAll(2, 1000);
  ASSERT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}}));
  for (int i = 0; i < 10; ++i) {
    now_ += 400;
    run_->HeardFromServer();
    run_->CheckWaits(settings_);
  }
  EXPECT_EQ(Statuses(), (QStringList{"Waiting", "Waiting", "Waiting"})) << "4 seconds of a packet arriving";
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}})) << "not silence: nothing more goes out";
  Answer(5000);
  ASSERT_EQ(batches_.back(), (std::vector<int>{5002}));
  now_ += 999;
  run_->CheckWaits(settings_);
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Waiting", "Waiting"}));
  now_ += 1;
  run_->CheckWaits(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Failed", "Failed"}));
}

// A server that never answers the first rows of the table (neither candles
// nor a miss) while it answers the rest: every ticked row is still asked for,
// in every run, and only the rows it leaves unanswered fail.
TEST_F(HistoryRunTest, ABlockOfUnansweredRequestsAtTheFrontHoldsUpNoOtherRow) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 9; ++i) symbols.push_back("S" + std::to_string(i));
  for (const std::string& symbol : symbols) ASSERT_EQ(create_(folder_.c_str(), symbol.c_str(), symbol.c_str(), 'D', 0), 1);
  Online(true);
  const auto unanswered = [](int key) { return key < 5004; };  // the first four rows of 12
  for (int run = 0; run < 2; ++run) {
    const int first = 5000 + 12 * run;
    RunAll(3, 1000);
    std::size_t answeredBatches = 0;
    for (int ms = 0; ms < 20000 && run_->InProgress(); ms += 100) {
      for (; answeredBatches < batches_.size(); ++answeredBatches)
        for (const int key : std::vector<int>(batches_[answeredBatches]))
          if (!unanswered(key - 12 * run)) Answer(key);
      now_ += 100;
      run_->CheckWaits(settings_);
    }
    ASSERT_FALSE(run_->InProgress()) << run;
    std::vector<int> asked;
    for (const auto& batch : batches_) asked.insert(asked.end(), batch.begin(), batch.end());
    std::sort(asked.begin(), asked.end());
    std::vector<int> every(12);
    std::iota(every.begin(), every.end(), first);
    EXPECT_EQ(asked, every) << "run " << run << ": every row asked for once";
    QStringList expected;
    for (int row = 0; row < 12; ++row) expected << (row < 4 ? "Failed" : "Done");
    EXPECT_EQ(Statuses(), expected) << run;
    EXPECT_EQ(Why(0), QStringLiteral("Сервер не ответил за 1 секунду"));
  }
}

// The ledger: an answer that still comes for a row given up is written; a
// miss for it makes it Not Found; answers for stopped rows and for rows of no
// run are dropped.
TEST_F(HistoryRunTest, ARowGivenUpTakesALateAnswerOrMissAndAStoppedOneNothing) {
  ASSERT_NO_FATAL_FAILURE(AddSecurities({"DDD", "EEE", "FFF"}));
  Online(true);
  RunAll(4, 1000);
  now_ += 500;
  Answer(5003);  // it passes over the three before it
  ASSERT_EQ(batches_.back(), (std::vector<int>{5004}));
  now_ += 500;
  run_->LinkHeard();
  run_->CheckWaits(settings_);
  ASSERT_EQ(Statuses(), (QStringList{"Failed", "Failed", "Failed", "Done", "Waiting", "Waiting"}));
  ASSERT_EQ(batches_.back(), (std::vector<int>{5005})) << "the server said nothing for a tenth of the limit";
  Answer(5000);
  run_->OnSearchMiss("abc", settings_);
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Failed", "Not Found", "Done", "Waiting", "Waiting"}));
  EXPECT_TRUE(Why(0).isEmpty()) << "written after all: no reason stays on it";
  EXPECT_FALSE(table_.index(0, HistoryTable::kStatus).data(Qt::ToolTipRole).isValid());
  run_->Stop(settings_);
  Answer(5004);
  Answer(5001);
  EXPECT_EQ(Statuses(), (QStringList{"Done", "Failed", "Not Found", "Done", "Stopped", "Stopped"}));
  EXPECT_EQ(Read(0).back().close, 5.f) << "the late answer was written";
  EXPECT_TRUE(Read(4).empty()) << "the stopped one was not";
}

}  // namespace
}  // namespace lumero
