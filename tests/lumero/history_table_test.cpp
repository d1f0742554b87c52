// The history-update table over data folders made by our own library.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "history_folder.h"
#include "msfl/msfl.h"

namespace lumero {
namespace {

using HistoryTableTest = HistoryFolder;

TEST_F(HistoryTableTest, ScanShowsEverySecurityWithItsBarsAndKeysThatNeverRepeat) {
  Scan();
  ASSERT_EQ(table_.rowCount(), 3);
  const QStringList expected[] = {
      {"1", "Alpha", "ABC", "D", "02.05.2016", "00:00:00", "04.05.2016", "00:00:00", "waiting"},
      {"2", "Alpha 30", "ABC", "I-30", "04.05.2016", "12:00:00", "04.05.2016", "12:30:00", "waiting"},
      {"3", "Lower", "abc", "D", "19010101", "", "19010101", "", "waiting"},
  };
  for (int row = 0; row < 3; ++row) {
    QStringList cells;
    for (int column = 0; column <= HistoryTable::kStatus; ++column) cells << Cell(row, column);
    EXPECT_EQ(cells, expected[row]) << row;
    EXPECT_EQ(table_.Row(row).key, 5000 + row);
  }
  EXPECT_EQ(table_.Row(1).lastTime, kMay4 + 12 * 3600 + 1800 - 10800);
  EXPECT_EQ(table_.Row(2).lastTime, 0);
  EXPECT_EQ(table_.headerData(HistoryTable::kSymbol, Qt::Horizontal, Qt::DisplayRole).toString(), "SECCODE");

  Scan();
  EXPECT_EQ(table_.Row(0).key, 5003) << "a second scan goes on counting";
  EXPECT_EQ(table_.RowOfKey(5000), -1);
}

TEST_F(HistoryTableTest, ARunShowsTheRequestStartUntilTheRowIsWritten) {
  Scan();
  table_.SetAllTicked(true);
  table_.BuildRequests(false, 500);
  EXPECT_TRUE(table_.Refresh());
  EXPECT_EQ(Cell(1, HistoryTable::kLastDate), "04.05.2016");
  EXPECT_EQ(Cell(1, HistoryTable::kLastTime), "09:30:00");
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Waiting");
}

TEST_F(HistoryTableTest, LockedAndDamagedSecuritiesAreMarkedAndNeverRequested) {
  {
    std::ofstream damage(folder_ + "/F2.DAT", std::ios::binary | std::ios::trunc);
    damage << "xx";
  }
  // Another program holds the first security while the scan runs.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    msfl::FolderNumber number = 0;
    SecurityInfo info{};
    info.size = sizeof info;
    const bool locked = msfl::Initialise(msfl::kApiVersion) == msfl::kOk &&
                        msfl::OpenFolder(folder_.c_str(), &number, 0) == msfl::kOk &&
                        msfl::DescribeFirstSecurity(number, &info) == msfl::kOk &&
                        msfl::LockSecurity(info.handle, msfl::kLockWrite) == msfl::kOk;
    char byte = locked ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  Scan();
  (void)!write(done[1], &byte, 1);
  int status = 0;
  waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_EQ(table_.Row(0).state, kHistoryLocked);
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Locked");
  EXPECT_TRUE(table_.index(0, HistoryTable::kStatus).data(Qt::ToolTipRole).toString().contains("Security in use"));
  EXPECT_FALSE(table_.index(0, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  EXPECT_EQ(table_.Row(1).state, kHistoryFailed);
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Failed");
  EXPECT_TRUE(table_.index(1, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  EXPECT_FALSE(table_.index(1, HistoryTable::kStatus).data(Qt::ToolTipRole).toString().isEmpty());
  EXPECT_FALSE(table_.index(2, HistoryTable::kStatus).data(Qt::ToolTipRole).isValid());

  table_.SetAllTicked(true);
  const auto requests = table_.BuildRequests(false, 500);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userData, table_.Row(2).key);
}

TEST_F(HistoryTableTest, RequestsFollowTicksAndLoadEmptySecuritiesInFull) {
  Scan();
  EXPECT_TRUE(table_.BuildRequests(false, 500).empty()) << "no row ticked";
  for (int row = 0; row < 3; ++row) EXPECT_EQ(table_.Row(row).state, kHistorySkipped);
  EXPECT_FALSE(table_.Refresh());
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");

  Scan();
  ASSERT_TRUE(table_.setData(table_.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  ASSERT_TRUE(table_.setData(table_.index(2, 0), Qt::Checked, Qt::CheckStateRole));
  const auto requests = table_.BuildRequests(false, 321);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_STREQ(requests[0].name, "ABC");
  EXPECT_EQ(requests[0].candlePeriod, 30);
  EXPECT_EQ(requests[0].maxCandleCount, 321);
  EXPECT_EQ(requests[0].timeFrom, table_.Row(1).lastTime);
  EXPECT_FALSE(requests[0].backward);
  EXPECT_STREQ(requests[1].name, "abc");
  EXPECT_EQ(requests[1].candlePeriod, 1440);
  EXPECT_EQ(requests[1].timeFrom, 0);
  EXPECT_TRUE(requests[1].backward);
  EXPECT_EQ(table_.Row(0).state, kHistorySkipped);

  Scan();
  table_.SetAllTicked(true);
  for (const auto& request : table_.BuildRequests(true, 500)) {
    EXPECT_TRUE(request.backward);
    EXPECT_EQ(request.timeFrom, 0);
  }
  EXPECT_TRUE(table_.Row(0).reloadAll);
}

TEST_F(HistoryTableTest, AnswersAreWrittenIntoTheirSecurities) {
  Scan();
  table_.SetAllTicked(true);
  table_.BuildRequests(false, 500);
  // Daily ABC: the answer (newest first) replaces the stored last bar and adds
  // one; the day before, offered first, lies inside the stored bars and is refused.
  HistoryBlock daily{table_.Row(0).key, 3, {Candle(kMay4 + kDay, 9), Candle(kMay4, 8), Candle(kMay4 - kDay, 7)}};
  // Empty abc, in full and oldest first, with a bar without prices.
  HistoryBlock empty{table_.Row(2).key, 3, {Candle(kMay4, 3), Candle(kMay4 + kDay, 0), Candle(kMay4 + 2 * kDay, 4)}};
  ASSERT_TRUE(table_.WriteAnswer(*group_, daily, options_));
  ASSERT_TRUE(table_.WriteAnswer(*group_, empty, options_));
  EXPECT_FALSE(table_.WriteAnswer(*group_, HistoryBlock{42, 1, {Candle(kMay4, 5)}}, options_)) << "unknown key";
  EXPECT_TRUE(table_.Refresh()) << "the intraday row still waits";
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Done");
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "05.05.2016");

  const auto abc = Read(0);
  ASSERT_EQ(abc.size(), 4u);
  EXPECT_EQ(abc[0].date, 20160502);
  EXPECT_EQ(abc[1].close, 2.f) << "older bars stay";
  EXPECT_EQ(abc[2].date, 20160504);
  EXPECT_EQ(abc[2].close, 8.f) << "the stored last bar is replaced";
  EXPECT_EQ(abc[3].date, 20160505);
  const auto lower = Read(2);
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0].date, 20160504);
  EXPECT_EQ(lower[1].date, 20160506);
  EXPECT_EQ(table_.Row(2).firstTime, kMay4);
  EXPECT_EQ(table_.Row(2).lastTime, kMay4 + 2 * kDay);

  table_.Stop();
  EXPECT_FALSE(table_.Refresh());
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Stopped");
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Done");
}

TEST_F(HistoryTableTest, AFullReloadReplacesEveryStoredBarWithTheAnswer) {
  Scan();
  table_.SetAllTicked(true);
  table_.BuildRequests(true, 500);
  // Newest first, as the broker answers; the stored 02.05 and 03.05 are not in it.
  HistoryBlock answer{table_.Row(0).key, 2, {Candle(kMay4 + kDay, 9), Candle(kMay4, 8)}};
  ASSERT_TRUE(table_.WriteAnswer(*group_, answer, options_));
  EXPECT_EQ(table_.Row(0).state, kHistoryDone);
  const auto abc = Read(0);
  ASSERT_EQ(abc.size(), 2u);
  EXPECT_EQ(abc[0].date, 20160504);
  EXPECT_EQ(abc[0].close, 8.f);
  EXPECT_EQ(abc[1].date, 20160505);
  EXPECT_EQ(table_.Row(0).firstTime, kMay4);
  EXPECT_EQ(table_.Row(0).lastTime, kMay4 + kDay);
  table_.Refresh();
  EXPECT_EQ(Cell(0, HistoryTable::kFirstDate), "04.05.2016");
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "05.05.2016");
}

TEST_F(HistoryTableTest, AnAnswerForASecurityThatMovedOrWentIsNotWritten) {
  Scan();
  table_.SetAllTicked(true);
  table_.BuildRequests(false, 500);
  CloseAll(group_);
  group_->Open(folder_.c_str());
  // Another program deleted the first security: the daily ABC row now points at the next one.
  char error[128] = {};
  ASSERT_EQ(remove_(folder_.c_str(), "ABC", 'D', 0, error, sizeof error), 1) << error;
  CloseAll(group_);
  group_->Open(folder_.c_str());
  ASSERT_TRUE(table_.WriteAnswer(*group_, HistoryBlock{table_.Row(0).key, 1, {Candle(kMay4, 5)}}, options_));
  EXPECT_EQ(table_.Row(0).state, kHistoryFailed);
  ASSERT_TRUE(table_.WriteAnswer(*group_, HistoryBlock{table_.Row(2).key, 1, {Candle(kMay4, 5)}}, options_));
  EXPECT_EQ(table_.Row(2).state, kHistoryFailed) << "index 2 is gone";
  const auto intraday = Read(0);
  ASSERT_EQ(intraday.size(), 2u) << "nothing written into the security that moved up";
  CloseAll(group_);
  ASSERT_TRUE(table_.WriteAnswer(*group_, HistoryBlock{table_.Row(1).key, 1, {Candle(kMay4, 5)}}, options_));
  EXPECT_EQ(table_.Row(1).state, kHistoryFailed) << "folder closed";
  EXPECT_FALSE(table_.Row(1).errorText.empty());
}

TEST_F(HistoryTableTest, SearchMissMarksOnlyTheExactSymbol) {
  Scan();
  table_.SetAllTicked(true);
  table_.BuildRequests(false, 500);
  table_.MarkSearchMiss("ABC");
  EXPECT_TRUE(table_.Refresh()) << "abc still waits";
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Not Found");
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Not Found");
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Waiting");
}

TEST(HistoryStateText, EveryState) {
  const std::pair<int, const char*> cases[] = {{0, "waiting"}, {1, "Waiting"}, {2, "status: 2"}, {3, "Not Found"},
                                               {4, "Skipped"}, {5, "Done"},    {6, "Failed"},    {7, "Locked"},
                                               {8, "Stopped"}, {-1, "status: -1"}};
  for (const auto& [state, text] : cases) EXPECT_EQ(HistoryStateText(state), QString::fromUtf8(text)) << state;
}

}  // namespace
}  // namespace lumero
