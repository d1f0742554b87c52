// A history run over a data folder made by our own library, with the window's
// side recorded.
#include <string>
#include <vector>

#include "history_folder.h"
#include "logic/history_run.h"

namespace lumero {
namespace {

class HistoryRunTest : public HistoryFolder {
 protected:
  void SetUp() override {
    HistoryFolder::SetUp();
    HistoryRunHooks hooks;
    hooks.sendRequests = [this](const std::vector<Gelvo::HistoryRequestRec>& requests) {
      for (const auto& r : requests) sent_.push_back(r.userData);
      events_.push_back("send");
    };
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
    run_ = std::make_unique<HistoryRun>(table_, std::move(hooks));
    settings_.alertWhenDone = true;
    settings_.refreshCharts = true;
    settings_.updateTimer = true;
    settings_.updateTimerMs = 180000;
  }
  void Start(bool attended) {
    run_->Begin(attended);
    Scan();
    events_.clear();
  }

  std::unique_ptr<HistoryRun> run_;
  HistoryRunSettings settings_;
  std::vector<int> sent_;
  std::vector<std::vector<int>> batches_;  // keys of each send
  std::vector<std::string> events_;
};

TEST_F(HistoryRunTest, NoTickedRowSendsNothingAndEndsTheRunAtOnce) {
  Start(true);
  run_->RequestHistory(false, 500, settings_);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"running", "done box", "idle", "close", "refresh", "timer 180000"}));
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");
}

TEST_F(HistoryRunTest, AnUnattendedRunShowsNothing) {
  Start(false);
  TickAll();
  run_->RequestHistory(false, 500, settings_);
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
  run_->RequestHistory(false, 500, settings_);
  EXPECT_EQ(sent_, (std::vector<int>{5000, 5001, 5002}));
  run_->Stop(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"running", "send", "idle", "close", "timer 180000"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, HistoryTable::kStatus), "Stopped");
  EXPECT_EQ(group_->GetFirst(), nullptr);

  // The folders are closed: an answer that still comes is not written and shows no error.
  run_->OnAnswer(*group_, HistoryBlock{5002, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_EQ(table_.Row(2).state, kHistoryStopped);
  EXPECT_TRUE(table_.Row(2).errorText.empty());
  EXPECT_TRUE(Read(2).empty());
}

// The scan and the selection let events through; what comes then (a search
// miss, Stop) ends nothing until the requests are out, so the folders stay
// open under the scan and the requests still go out.
TEST_F(HistoryRunTest, NothingEndsARunBeforeItsRequestsAreOut) {
  run_->Begin(false);
  EXPECT_EQ(events_, (std::vector<std::string>{"timer off", "busy"})) << "Stop is not offered yet";
  events_.clear();
  CloseAll(group_);
  group_->Open(folder_.c_str());
  int yields = 0;
  table_.Scan(*group_, {}, [&] {
    ++yields;
    table_.MarkSearchMiss("ABC");
    run_->UpdateRows(settings_);
    run_->Stop(settings_);
  });
  ASSERT_GT(yields, 0);
  ASSERT_EQ(table_.rowCount(), 3);
  EXPECT_TRUE(run_->InProgress());
  EXPECT_NE(group_->GetFirst(), nullptr) << "the folders stay open";
  // A miss while the selection shows.
  table_.MarkSearchMiss("ABC");
  run_->UpdateRows(settings_);
  EXPECT_TRUE(run_->InProgress());
  EXPECT_TRUE(events_.empty());

  TickAll();
  run_->RequestHistory(false, 500, settings_);
  ASSERT_EQ(sent_, (std::vector<int>{table_.Row(2).key})) << "the rows the server does not know are not asked for";
  EXPECT_TRUE(run_->InProgress());
  run_->OnAnswer(*group_, HistoryBlock{table_.Row(2).key, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Read(2).size(), 1u) << "written while the folder was open";
}

// Every requested row shows Waiting from the start while only a window of
// requests is out; each row that stops waiting (written, not found) lets the
// next request go, and Stop stops the unsent rows too and sends nothing more.
TEST_F(HistoryRunTest, AWindowOfRequestsIsOutAndEachEndedRowSendsTheNext) {
  const auto windowOf = [this](std::size_t window) {
    HistoryRunHooks hooks;
    hooks.sendRequests = [this](const std::vector<Gelvo::HistoryRequestRec>& requests) {
      std::vector<int> keys;
      for (const auto& r : requests) {
        keys.push_back(r.userData);
        EXPECT_EQ(std::string(r.name), FieldText(table_.Row(table_.RowOfKey(r.userData)).security.symbol, 15));
      }
      batches_.push_back(keys);
    };
    run_ = std::make_unique<HistoryRun>(table_, std::move(hooks), window);
    batches_.clear();
    Start(false);
    TickAll();
    run_->RequestHistory(false, 500, settings_);
  };
  const auto statuses = [this] {
    return QStringList{Cell(0, HistoryTable::kStatus), Cell(1, HistoryTable::kStatus), Cell(2, HistoryTable::kStatus)};
  };

  windowOf(2);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}}));
  EXPECT_EQ(statuses(), (QStringList{"Waiting", "Waiting", "Waiting"}));
  run_->OnAnswer(*group_, HistoryBlock{4999, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_EQ(batches_.size(), 1u) << "an answer of no row of the run frees no place";
  run_->OnAnswer(*group_, HistoryBlock{5001, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5000, 5001}, {5002}}));
  run_->OnAnswer(*group_, HistoryBlock{5000, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_TRUE(run_->InProgress());
  run_->OnAnswer(*group_, HistoryBlock{5002, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(statuses(), (QStringList{"Done", "Done", "Done"}));

  // A miss of an unsent row's symbol: it is never asked for; one of a sent row frees its place.
  windowOf(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5003}}));
  table_.MarkSearchMiss("abc");
  run_->UpdateRows(settings_);
  EXPECT_EQ(batches_.size(), 1u);
  table_.MarkSearchMiss("ABC");
  run_->UpdateRows(settings_);
  EXPECT_EQ(batches_.size(), 1u) << "the other rows are not found";
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(statuses(), (QStringList{"Not Found", "Not Found", "Not Found"}));

  windowOf(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<int>>{{5006}}));
  run_->Stop(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(statuses(), (QStringList{"Stopped", "Stopped", "Stopped"}));
  run_->OnAnswer(*group_, HistoryBlock{5006, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_EQ(batches_.size(), 1u) << "nothing more is sent";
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
  run_->RequestHistory(false, 500, settings_);
  ASSERT_EQ(sent_, (std::vector<int>{5002}));
  run_->OnAnswer(*group_, HistoryBlock{4999, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_TRUE(run_->InProgress()) << "an answer of an earlier run";
  run_->OnAnswer(*group_, HistoryBlock{5002, 1, {Candle(kMay4, 5)}}, options_, settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Done");
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");
  EXPECT_EQ(Read(2).size(), 1u);
}

TEST_F(HistoryRunTest, TheTimerStartsNothingWhileARunIsInProgressAndACancelKeepsItOff) {
  EXPECT_TRUE(run_->TimerDue());
  Start(false);
  EXPECT_FALSE(run_->TimerDue());
  EXPECT_EQ(events_, (std::vector<std::string>{"timer off"}));
  events_.clear();
  run_->Cancel();
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"close", "idle"}));
  events_.clear();
  run_->Stop(settings_);
  EXPECT_TRUE(events_.empty()) << "no run, nothing to stop";
}

}  // namespace
}  // namespace lumero
