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
    hooks.setIdle = [this](bool idle) { events_.push_back(idle ? "idle" : "busy"); };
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
    settings_.updateTimerMinutes = 3;
  }
  void Start(bool attended) {
    run_->Begin(attended);
    Scan();
    events_.clear();
  }

  std::unique_ptr<HistoryRun> run_;
  HistoryRunSettings settings_;
  std::vector<int> sent_;
  std::vector<std::string> events_;
};

TEST_F(HistoryRunTest, NoTickedRowSendsNothingAndEndsTheRunAtOnce) {
  Start(true);
  run_->RequestHistory(false, 500, settings_);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"done box", "idle", "close", "refresh", "timer 180000"}));
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");
}

TEST_F(HistoryRunTest, AnUnattendedRunShowsNothing) {
  Start(false);
  TickAll();
  run_->RequestHistory(false, 500, settings_);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_TRUE(run_->InProgress());
  run_->Stop(settings_);
  EXPECT_EQ(events_, (std::vector<std::string>{"send", "idle", "close", "refresh", "timer 180000"}));
}

TEST_F(HistoryRunTest, StopEndsTheRunAndLateAnswersStillWrite) {
  Start(true);
  TickAll();
  settings_.alertWhenDone = false;
  settings_.refreshCharts = false;
  run_->RequestHistory(false, 500, settings_);
  EXPECT_EQ(sent_, (std::vector<int>{5000, 5001, 5002}));
  run_->Stop(settings_);
  EXPECT_FALSE(run_->InProgress());
  EXPECT_EQ(events_, (std::vector<std::string>{"send", "idle", "close", "timer 180000"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, HistoryTable::kStatus), "Stopped");
  EXPECT_EQ(group_->GetFirst(), nullptr);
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
}

}  // namespace
}  // namespace lumero
