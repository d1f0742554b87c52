// The history-update table over data folders made by our own library.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <type_traits>

#include "history_folder.h"
#include "logic/history/data_problems.h"
#include "logic/history/history_offer.h"
#include "logic/text/outside_text.h"
#include "msfl/msfl.h"

namespace lumero {
namespace {

using HistoryTableTest = HistoryFolder;

// Once scanned, a row changes only through a run's ledger: nothing else can
// make the key that the table's changing calls ask for.
static_assert(!std::is_default_constructible_v<HistoryTable::LedgerKey>);

// The fixture's folder holds a daily ABC, a 30-minute ABC and a daily "abc" with no bars, in that
// order.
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
    // Columns from ID through status are compared; columns after status are not part of this
    // check.
    for (int column = 0; column <= HistoryTable::kStatus; ++column) cells << Cell(row, column);
    EXPECT_EQ(cells, expected[row]) << row;
    // Row keys start at 5000 and grow by one for each scanned security.
    EXPECT_EQ(table_.Row(row).key, 5000 + row);
  }
  // The stored 12:30 bar becomes lastTime 10800 seconds (three hours) earlier: kMay4 + 45000 −
  // 10800 = kMay4 + 34200.
  EXPECT_EQ(table_.Row(1).lastTime, kMay4 + 12 * 3600 + 1800 - 10800);
  // A security with no bars has lastTime 0; later tests show this makes its request load the whole
  // history backward.
  EXPECT_EQ(table_.Row(2).lastTime, 0);
  EXPECT_EQ(table_.headerData(HistoryTable::kSymbol, Qt::Horizontal, Qt::DisplayRole).toString(), "SECCODE");

  Scan();
  // A rescan gives new keys 5003 and up instead of reusing old ones, so a late answer that carries
  // an old key matches no row.
  EXPECT_EQ(table_.Row(0).key, 5003) << "a second scan goes on counting";
  EXPECT_EQ(table_.RowOfKey(5000), -1);
}

// Once a run has started, the intraday row's last-date and last-time cells show the request's
// start point, lastTime kMay4 + 34200 (09:30:00), instead of the stored 12:30. Its status becomes
// "Waiting" (state 1), where a fresh scan shows "waiting" (state 0).
TEST_F(HistoryTableTest, ARunShowsTheRequestStartUntilTheRowIsWritten) {
  Scan();
  table_.SetAllTicked(true);
  Request(false);
  table_.Refresh();
  EXPECT_EQ(Cell(1, HistoryTable::kLastDate), "04.05.2016");
  EXPECT_EQ(Cell(1, HistoryTable::kLastTime), "09:30:00");
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Waiting");
}

// What an answer changes is rewritten and shown, and nothing else: the rows
// around it keep what the first refresh of the run gave them.
TEST_F(HistoryTableTest, AnAnswerRewritesAndReportsItsOwnRowAlone) {
  Scan();
  TickAll();
  std::vector<std::pair<int, int>> reported;  // first and last row of each change, every column
  // Every report must span the full row, first column to last; only the rows that change vary.
  QObject::connect(&table_, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    EXPECT_EQ(from.column(), 0);
    EXPECT_EQ(to.column(), HistoryTable::kColumnCount - 1);
    reported.emplace_back(from.row(), to.row());
  });
  Request(false);
  // The first refresh of the run is reported as one span covering all three rows.
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 2}})) << "the run's first refresh shows every row";
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "03.05.2016") << "three hours before the stored last bar";
  EXPECT_EQ(Cell(0, HistoryTable::kLastTime), "21:00:00");

  reported.clear();
  // The answer for the intraday row is one candle at 13:00. It is checked below to be stored and
  // shown as 13:30, the end of its half hour.
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(1).key, 1, {Candle(kMay4 + 13 * 3600, 7)}}));
  table_.Refresh();
  // Only row 1 is reported, even though the whole table was refreshed.
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Done");
  EXPECT_EQ(Cell(1, HistoryTable::kLastTime), "13:30:00") << "the bar stamped with its end";
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Waiting");
  EXPECT_EQ(Cell(0, HistoryTable::kLastTime), "21:00:00");

  reported.clear();
  // A refresh with nothing new emits no dataChanged at all.
  table_.Refresh();
  EXPECT_TRUE(reported.empty()) << "nothing changed since";
  // A search miss updates its row and reports it at once, without a Refresh call. The run goes on
  // because row 0 has no answer yet.
  requestRun_->OnSearchMiss("abc", {});
  EXPECT_TRUE(requestRun_->InProgress()) << "the daily ABC row still waits";
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Not Found");
}

// Rows are found by key and symbol after a row is removed as before it.
TEST_F(HistoryTableTest, AfterARemovedRowKeysAndSymbolsStillFindTheirRows) {
  Scan();
  TickAll();
  Request(false);
  const int intradayKey = table_.Row(1).key, lowerKey = table_.Row(2).key;
  // Removing row 0 shifts the other rows up, and RowOfKey must follow the shift.
  table_.RemoveRow(0);
  ASSERT_EQ(table_.rowCount(), 2);
  EXPECT_EQ(table_.RowOfKey(intradayKey), 0);
  EXPECT_EQ(table_.RowOfKey(lowerKey), 1);
  // The answer is written into folder security 2, the one the row was scanned from, not into the
  // security at its new table index.
  ASSERT_TRUE(WriteAnswer(HistoryBlock{lowerKey, 1, {Candle(kMay4, 4)}}));
  EXPECT_EQ(table_.Row(1).State(), kHistoryDone);
  EXPECT_EQ(Read(2).size(), 1u) << "written into its own security";
  table_.RemoveRow(1);
  EXPECT_EQ(table_.RowOfKey(lowerKey), -1);
  // Once its row is removed, the key belongs to no row, so WriteAnswer refuses the answer.
  EXPECT_FALSE(WriteAnswer(HistoryBlock{lowerKey, 1, {Candle(kMay4, 4)}}));
}

// The scan puts its rows into the table in batches, each before it lets events
// through, so that what comes then (a click on a row) meets every row scanned so far.
TEST_F(HistoryTableTest, TheScanAddsItsRowsInBatchesBeforeEachYield) {
  // Eight more securities, S3 to S10, make eleven in the folder; create_ returns 1 on success.
  for (int i = 3; i < 11; ++i)
    ASSERT_EQ(create_(folder_.c_str(), ("S" + std::to_string(i)).c_str(), ("S" + std::to_string(i)).c_str(), 'D', 0), 1);
  int inserts = 0;
  QObject::connect(&table_, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  std::vector<int> atYield;
  // The group is reopened so that the scan sees the securities just created.
  CloseAll(group_);
  group_->Open(folder_.c_str());
  table_.Scan(*group_, {}, [&] { atYield.push_back(table_.rowCount()); });
  // The callback runs at each yield and records how many rows exist then. Eleven securities give
  // yields at 0 and 10 rows, so ten rows land before the second yield and the last one after it.
  EXPECT_EQ(atYield, (std::vector<int>{0, 10}));
  ASSERT_EQ(table_.rowCount(), 11);
  // Two rowsInserted signals: one per batch, not one per security.
  EXPECT_EQ(inserts, 2);
  for (int row = 0; row < 11; ++row) EXPECT_EQ(Cell(row, HistoryTable::kId), QString::number(row + 1));
  EXPECT_EQ(table_.Row(6).State(), kHistoryAwaitingRequest);
}

TEST_F(HistoryTableTest, LockedAndDamagedSecuritiesAreMarkedAndNeverRequested) {
  {
    // Cutting the second security's data file down to two bytes makes it unreadable for the scan.
    std::ofstream damage(folder_ + "/F2.DAT", std::ios::binary | std::ios::trunc);
    damage << "xx";
  }
  // Another program holds the first security while the scan runs.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child process holds a write lock on the first security. Two pipes keep the order: the
  // child reports 'y' once it holds the lock, then waits on the second pipe so the lock lasts
  // through Scan.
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
    // _exit ends the child without running exit handlers or flushing the test framework's state
    // copied from the parent.
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // A 'n' here would mean the lock was never taken, and the Locked checks below would test
  // nothing.
  ASSERT_EQ(byte, 'y');
  Scan();
  (void)!write(done[1], &byte, 1);
  int status = 0;
  waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_EQ(table_.Row(0).State(), kHistoryLocked);
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Locked");
  EXPECT_TRUE(table_.index(0, HistoryTable::kStatus).data(Qt::ToolTipRole).toString().contains("Security in use"));
  // A locked security gets no question mark, unlike the damaged one below, which does.
  EXPECT_FALSE(table_.index(0, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  EXPECT_EQ(table_.Row(1).State(), kHistoryFailed);
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Failed");
  EXPECT_TRUE(table_.index(1, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  EXPECT_FALSE(table_.index(1, HistoryTable::kStatus).data(Qt::ToolTipRole).toString().isEmpty());
  // An unaffected row has no tooltip at all.
  EXPECT_FALSE(table_.index(2, HistoryTable::kStatus).data(Qt::ToolTipRole).isValid());

  table_.SetAllTicked(true);
  const auto requests = Request(false);
  // Locked and failed rows stay out of the request even though they are ticked; only the healthy
  // "abc" row is asked for.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userData, table_.Row(2).key);
}

TEST_F(HistoryTableTest, RequestsFollowTicksAndLoadEmptySecuritiesInFull) {
  Scan();
  // With nothing ticked, no request is made, every row becomes Skipped and no run starts.
  EXPECT_TRUE(Request(false).empty()) << "no row ticked";
  for (int row = 0; row < 3; ++row) EXPECT_EQ(table_.Row(row).State(), kHistorySkipped);
  EXPECT_FALSE(requestRun_->InProgress());
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Skipped");

  Scan();
  // Rows are ticked through the model's check state on column 0, as the selection dialog does.
  ASSERT_TRUE(table_.setData(table_.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  ASSERT_TRUE(table_.setData(table_.index(2, 0), Qt::Checked, Qt::CheckStateRole));
  // The second argument becomes every request's maxCandleCount.
  const auto requests = Request(false, 321);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_STREQ(requests[0].name, "ABC");
  // candlePeriod is in minutes: 30 for the half-hour security and 1440 for daily below.
  EXPECT_EQ(requests[0].candlePeriod, 30);
  EXPECT_EQ(requests[0].maxCandleCount, 321);
  // A security with bars is continued forward from its lastTime.
  EXPECT_EQ(requests[0].timeFrom, table_.Row(1).lastTime);
  EXPECT_FALSE(requests[0].backward);
  EXPECT_STREQ(requests[1].name, "abc");
  EXPECT_EQ(requests[1].candlePeriod, 1440);
  // The empty security gets timeFrom 0 and a backward request, which loads its history in full.
  EXPECT_EQ(requests[1].timeFrom, 0);
  EXPECT_TRUE(requests[1].backward);
  EXPECT_EQ(table_.Row(0).State(), kHistorySkipped);

  Scan();
  table_.SetAllTicked(true);
  // With a full reload, every ticked row is requested backward from 0 and marked reloadAll,
  // whatever it already stores.
  const auto all = Request(true);
  ASSERT_EQ(all.size(), 3u) << "a full reload asks for every ticked row";
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].userData, table_.Row(static_cast<int>(i)).key);
    EXPECT_TRUE(all[i].backward);
    EXPECT_EQ(all[i].timeFrom, 0);
    EXPECT_TRUE(table_.Row(static_cast<int>(i)).reloadAll);
  }
}

TEST_F(HistoryTableTest, AnswersAreWrittenIntoTheirSecurities) {
  Scan();
  table_.SetAllTicked(true);
  Request(false);
  // Daily ABC: the answer (newest first) replaces the stored last bar and adds
  // one; the day before, offered first, lies inside the stored bars and is refused.
  HistoryBlock daily{table_.Row(0).key, 3, {Candle(kMay4 + kDay, 9), Candle(kMay4, 8), Candle(kMay4 - kDay, 7)}};
  // Empty abc, in full and oldest first, with a bar without prices.
  HistoryBlock empty{table_.Row(2).key, 3, {Candle(kMay4, 3), Candle(kMay4 + kDay, 0), Candle(kMay4 + 2 * kDay, 4)}};
  ASSERT_TRUE(WriteAnswer(daily));
  ASSERT_TRUE(WriteAnswer(empty));
  // A key that no row has is refused.
  EXPECT_FALSE(WriteAnswer(HistoryBlock{42, 1, {Candle(kMay4, 5)}})) << "unknown key";
  EXPECT_TRUE(requestRun_->InProgress()) << "the intraday row still waits";
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Done");
  // The row's last date moves to the answer's newest bar.
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "05.05.2016");

  const auto abc = Read(0);
  ASSERT_EQ(abc.size(), 4u);
  EXPECT_EQ(abc[0].date, 20160502);
  // 03.05 keeps its stored close 2; the answer's close 7 for that day is not written.
  EXPECT_EQ(abc[1].close, 2.f) << "older bars stay";
  EXPECT_EQ(abc[2].date, 20160504);
  EXPECT_EQ(abc[2].close, 8.f) << "the stored last bar is replaced";
  EXPECT_EQ(abc[3].date, 20160505);
  const auto lower = Read(2);
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0].date, 20160504);
  EXPECT_EQ(lower[1].date, 20160506);
  // The row's times follow what was written: from kMay4 to kMay4 + 2 days.
  EXPECT_EQ(table_.Row(2).firstTime, kMay4);
  EXPECT_EQ(table_.Row(2).lastTime, kMay4 + 2 * kDay);

  // Stopping the run turns only the rows still waiting into Stopped; rows already done keep Done.
  requestRun_->Stop({});
  EXPECT_FALSE(requestRun_->InProgress());
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Stopped");
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Done");
}

TEST_F(HistoryTableTest, AFullReloadReplacesEveryStoredBarWithTheAnswer) {
  Scan();
  table_.SetAllTicked(true);
  Request(true);
  // Newest first, as the broker answers; the stored 02.05 and 03.05 are not in it.
  HistoryBlock answer{table_.Row(0).key, 2, {Candle(kMay4 + kDay, 9), Candle(kMay4, 8)}};
  ASSERT_TRUE(WriteAnswer(answer));
  EXPECT_EQ(table_.Row(0).State(), kHistoryDone);
  const auto abc = Read(0);
  // The three stored bars are gone, and only the answer's two bars remain, in date order.
  ASSERT_EQ(abc.size(), 2u);
  EXPECT_EQ(abc[0].date, 20160504);
  EXPECT_EQ(abc[0].close, 8.f);
  EXPECT_EQ(abc[1].date, 20160505);
  EXPECT_EQ(table_.Row(0).firstTime, kMay4);
  EXPECT_EQ(table_.Row(0).lastTime, kMay4 + kDay);
  // The cells show the new times only after a Refresh.
  table_.Refresh();
  EXPECT_EQ(Cell(0, HistoryTable::kFirstDate), "04.05.2016");
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "05.05.2016");
}

// The server's order of the candles in an answer is its own: whatever it is,
// the securities end as a newest-first answer leaves them.
TEST_F(HistoryTableTest, EveryOrderOfAnAnswerEndsAsNewestFirstWould) {
  // Daily 03.05 to 07.05 (06.05 without an open), half hours 09:00 to 14:00.
  std::vector<Gelvo::CandleRec> daily, intraday;
  // Daily candles for 07.05 down to 03.05 with closes 23 to 19. daily[1] is 06.05, and its zero
  // open makes it a bar that is not written.
  for (int d = 3; d >= -1; --d) daily.push_back(Candle(kMay4 + d * kDay, 20 + d));
  daily[1].open = 0;
  // Half-hour candles from 14:00 down to 09:00 with closes 50 to 40.
  for (int m = 10; m >= 0; --m) intraday.push_back(Candle(kMay4 + 9 * 3600 + m * 1800, 40 + m));
  // Builds the other two orders from the newest-first list. For the five daily candles, "mixed"
  // rotates 07,06,05,04,03 into 05,04,03,07,06 and then swaps the first and fourth, giving
  // 07,04,03,05,06.
  const auto reordered = [](std::vector<Gelvo::CandleRec> newestFirst, const char* order) {
    if (order == std::string("oldest first")) std::reverse(newestFirst.begin(), newestFirst.end());
    if (order == std::string("mixed")) {
      std::rotate(newestFirst.begin(), newestFirst.begin() + 2, newestFirst.end());
      std::swap(newestFirst[0], newestFirst[3]);
    }
    return newestFirst;
  };
  // Reduces the stored bars to date, time and close, the fields compared across orders.
  const auto closes = [](const std::vector<PriceRec>& bars) {
    std::vector<std::tuple<int, int, float>> out;
    for (const PriceRec& r : bars) out.emplace_back(r.date, r.time, r.close);
    return out;
  };
  for (bool reload : {false, true}) {
    std::vector<std::tuple<int, int, float>> newestDaily, newestIntraday;
    // "newest first" runs first in each mode and gives the reference that the other two orders
    // must match exactly.
    for (const char* order : {"newest first", "oldest first", "mixed"}) {
      SCOPED_TRACE(std::string(order) + (reload ? ", reload-all" : ", incremental"));
      // Each order and mode gets its own fresh folder, so no case sees another case's writes.
      ASSERT_NO_FATAL_FAILURE(MakeFolder(std::string(reload ? "r-" : "i-") + order));
      Scan();
      TickAll();
      Request(reload);
      ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(0).key, 5, reordered(daily, order)}));
      ASSERT_TRUE(
          WriteAnswer(HistoryBlock{table_.Row(1).key, 11, reordered(intraday, order)}));
      EXPECT_EQ(table_.Row(0).State(), kHistoryDone);
      EXPECT_EQ(table_.Row(1).State(), kHistoryDone);
      // lastTime is the newest answered day, 07.05, in every order.
      EXPECT_EQ(table_.Row(0).lastTime, kMay4 + 3 * kDay);
      const auto dailyNow = closes(Read(0)), intradayNow = closes(Read(1));
      if (order == std::string("newest first")) {
        newestDaily = dailyNow;
        newestIntraday = intradayNow;
        // Incremental: the stored bars before the last stay; reload-all: the answer's bars alone.
        const std::vector<std::tuple<int, int, float>> expected =
            reload ? std::vector<std::tuple<int, int, float>>{{20160503, 0, 19.f}, {20160504, 0, 20.f},
                                                              {20160505, 0, 21.f}, {20160507, 0, 23.f}}
                   : std::vector<std::tuple<int, int, float>>{{20160502, 0, 1.f}, {20160503, 0, 2.f},
                                                              {20160504, 0, 20.f}, {20160505, 0, 21.f},
                                                              {20160507, 0, 23.f}};
        EXPECT_EQ(dailyNow, expected);
        ASSERT_FALSE(intradayNow.empty());
        // Stored time is (hour × 10000 + minute × 100) × 10, so the 14:00 candle's end, 14:30, is
        // stored as 1430000.
        EXPECT_EQ(intradayNow.back(), std::make_tuple(20160504, 1430000, 50.f)) << "14:00 stamped with its end";
        if (reload) {
          // A reload keeps all eleven half-hour candles of the answer, no more and no fewer.
          EXPECT_EQ(intradayNow.size(), intraday.size());
        }
      } else {
        EXPECT_EQ(dailyNow, newestDaily);
        EXPECT_EQ(intradayNow, newestIntraday);
      }
    }
  }
}

TEST_F(HistoryTableTest, AReloadAllLeavesExactlyTheAnswersBarsAndAnEmptyAnswerLeavesTheSecurity) {
  struct Case {
    const char* what;
    std::vector<Gelvo::CandleRec> answer;
    std::vector<int> dates;  // of the daily security afterwards
  };
  // A candle whose close is zero counts as a bar without prices.
  Gelvo::CandleRec zero = Candle(kMay4 + kDay, 5);
  zero.close = 0;
  const Case cases[] = {
      {"one bar", {Candle(kMay4 + kDay, 9)}, {20160505}},
      {"one bar inside the stored ones", {Candle(kMay4 - kDay, 9)}, {20160503}},
      {"no bar", {}, {20160502, 20160503, 20160504}},
      {"only a bar without prices", {zero}, {20160502, 20160503, 20160504}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(MakeFolder("reload" + std::to_string(n++)));
    Scan();
    TickAll();
    Request(true);
    const auto firstTime = table_.Row(0).firstTime;
    ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(0).key, static_cast<int>(c.answer.size()), c.answer}));
    EXPECT_EQ(table_.Row(0).State(), kHistoryDone);
    std::vector<int> dates;
    for (const PriceRec& r : Read(0)) dates.push_back(r.date);
    EXPECT_EQ(dates, c.dates);
    if (c.dates.size() == 3) {
      // When the stored bars stay, the row's firstTime stays too.
      EXPECT_EQ(table_.Row(0).firstTime, firstTime) << "the row keeps the stored bars' times";
    }
  }
}

// A security nine bars short of full takes nine of the answer's new bars and
// its row shows that it is full.
TEST_F(HistoryTableTest, AnAlmostFullSecurityTakesWhatFitsAndItsRowSaysItIsFull) {
  constexpr std::int64_t kHalfHour = 1800;
  // Builds a stored bar from epoch seconds read as UTC. For example, kMay4 + 13 hours gives date
  // 20160504 and time (13 × 10000 + 0) × 10 = 1300000.
  const auto barAt = [](std::int64_t t, float price) {
    const std::time_t at = t;
    std::tm cal{};
    gmtime_r(&at, &cal);
    return Bar((cal.tm_year + 1900) * 10000 + (cal.tm_mon + 1) * 100 + cal.tm_mday,
               (cal.tm_hour * 10000 + cal.tm_min * 100) * 10, price);
  };
  // The 30-minute security: half hours up to 12:30 on 04.05.2016, nine short of full.
  const std::int64_t last = kMay4 + 12 * 3600 + kHalfHour;
  // Nine records short of the library's limit.
  const int count = static_cast<int>(msfl::kMaxRecords) - 9;
  // The fixture's own two bars are the last ones; earlier bars go in before them, latest first.
  std::vector<PriceRec> earlier;
  // k starts at 2 because the fixture's two bars take the last two half hours; the count − 2
  // earlier bars fill the security up to count.
  for (int k = 2; k < count; ++k) earlier.push_back(barAt(last - k * kHalfHour, 1));
  Write(other_, 1, earlier);
  // The data is written through the second portfolio and closed there, so the scan reads it from
  // disk.
  CloseAll(other_);
  Scan();
  TickAll();
  Request(false);
  // 320 new half hours after the stored last one, each stamped with its end.
  std::vector<Gelvo::CandleRec> answer;
  // 321 candles. The first, at last − half an hour, ends at last and replaces the stored last bar;
  // the other 320 are new.
  for (int k = 0; k <= 320; ++k) answer.push_back(Candle(last - kHalfHour + k * kHalfHour, 5));
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(1).key, 321, answer}));
  // Only nine of the new bars fit, so the row fails with the full-security text while keeping what
  // was written.
  EXPECT_EQ(table_.Row(1).State(), kHistoryFailed);
  EXPECT_TRUE(table_.Row(1).errorText.contains(QStringLiteral("The security is full"))) << table_.Row(1).errorText.toStdString();
  const auto now = Read(1);
  ASSERT_EQ(now.size(), msfl::kMaxRecords);
  const PriceRec lastFitting = barAt(last + 9 * kHalfHour, 5);
  EXPECT_EQ(now.back().date, lastFitting.date);
  EXPECT_EQ(now.back().time, lastFitting.time) << "the nine half hours after the stored last one";
  // Index count − 1 is the stored last bar, now carrying the broker's close of 5.
  EXPECT_EQ(now[static_cast<std::size_t>(count) - 1].close, 5.f) << "the stored last bar is the broker's";
}

// An answer with a candle no security may hold is written not at all, not
// even its good candles: the row fails with the reason, which the Log tells
// too, keeps its times, and is no problem of its data folder. The other
// rows' answers are written.
TEST_F(HistoryTableTest, AnAnswerWithACandleNoSecurityMayHoldIsNotWrittenAtAll) {
  // The daily security's bytes before the run, compared after the refused answer.
  const std::vector<PriceRec> stored = Read(0);
  Scan();
  TickAll();
  Request(false);
  const std::int64_t lastTime = table_.Row(0).lastTime, firstTime = table_.Row(0).firstTime;
  QStringList log;
  options_.log = [&log](const QString& line) { log << line; };
  // Candle times are judged against this arrival time, kMay4 + 2 days.
  options_.answeredAt = kMay4 + 2 * kDay;
  Gelvo::CandleRec negative = Candle(kMay4 + kDay, 9);
  // A single negative volume is enough to refuse all three candles of the daily answer.
  negative.volume = -5;
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(0).key, 3, {Candle(kMay4 + 2 * kDay, 9), negative, Candle(kMay4, 8)}}));
  // One second past a full day after the arrival time, so it is refused as too far ahead.
  Gelvo::CandleRec ahead = Candle(kMay4 + 3 * kDay + 1, 4);
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(2).key, 2, {Candle(kMay4, 3), ahead}}));
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(1).key, 1, {Candle(kMay4 + 13 * 3600, 7)}}));
  // All three rows have an answer, so the run ends even though two of them failed.
  EXPECT_FALSE(requestRun_->InProgress());

  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Failed");
  // The exact reason text, which is shown as both the row's error and its tooltip.
  const QString why = QStringLiteral("Ответ сервера не записан: у свечи 05.05.2016 00:00:00 отрицательный объём -5");
  EXPECT_EQ(table_.Row(0).errorText, why);
  EXPECT_EQ(table_.index(0, HistoryTable::kStatus).data(Qt::ToolTipRole).toString(), why);
  // The refused answer leaves the row's times as scanned.
  EXPECT_EQ(table_.Row(0).lastTime, lastTime);
  EXPECT_EQ(table_.Row(0).firstTime, firstTime);
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Failed");
  EXPECT_EQ(table_.Row(2).errorText,
            QStringLiteral("Ответ сервера не записан: свеча с датой 07.05.2016 00:00:01 — более чем на сутки позже "
                           "прихода ответа"));
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Done") << "the other securities are written";
  // The log line is the symbol passed through OutsideText, then " (D): ", then the same reason.
  EXPECT_TRUE(log.contains(OutsideText(QStringLiteral("ABC")) + QStringLiteral(" (D): ") + why))
      << log.join(QLatin1Char('\n')).toStdString();
  // A refused answer adds no row to the data-problem list.
  EXPECT_TRUE(DataProblems().Rows(table_).empty()) << "the server's fault, not the folder's";

  const std::vector<PriceRec> now = Read(0);
  ASSERT_EQ(now.size(), stored.size());
  // The stored bars must be byte for byte the same, not just equal in their dates.
  for (std::size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(std::memcmp(&now[i], &stored[i], sizeof(PriceRec)) == 0) << i;
  EXPECT_TRUE(Read(2).empty());
  EXPECT_EQ(Read(1).back().close, 7.f);
  Scan();
  EXPECT_EQ(Cell(0, HistoryTable::kLastDate), "04.05.2016") << "the next run starts from the same bar";
}

TEST_F(HistoryTableTest, AnAnswerForASecurityThatMovedOrWentIsNotWritten) {
  Scan();
  table_.SetAllTicked(true);
  Request(false);
  CloseAll(group_);
  group_->Open(folder_.c_str());
  // Another program deleted the first security: the daily ABC row now points at the next one.
  char error[128] = {};
  ASSERT_EQ(remove_(folder_.c_str(), "ABC", 'D', 0, error, sizeof error), 1) << error;
  CloseAll(group_);
  group_->Open(folder_.c_str());
  // After the removal, index 0 holds what used to be the intraday security, so the daily row's
  // answer must fail rather than be written there. The call itself still returns true.
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(0).key, 1, {Candle(kMay4, 5)}}));
  EXPECT_EQ(table_.Row(0).State(), kHistoryFailed);
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(2).key, 1, {Candle(kMay4, 5)}}));
  // Index 2 no longer exists in the folder after the removal.
  EXPECT_EQ(table_.Row(2).State(), kHistoryFailed) << "index 2 is gone";
  const auto intraday = Read(0);
  ASSERT_EQ(intraday.size(), 2u) << "nothing written into the security that moved up";
  CloseAll(group_);
  // With the group closed, the answer fails and the row carries an error text.
  ASSERT_TRUE(WriteAnswer(HistoryBlock{table_.Row(1).key, 1, {Candle(kMay4, 5)}}));
  EXPECT_EQ(table_.Row(1).State(), kHistoryFailed) << "folder closed";
  EXPECT_FALSE(table_.Row(1).errorText.isEmpty());
}

TEST_F(HistoryTableTest, SearchMissMarksOnlyTheExactSymbol) {
  Scan();
  table_.SetAllTicked(true);
  Request(false);
  // The miss marks both "ABC" rows, daily and intraday, but not the lowercase "abc" row.
  requestRun_->OnSearchMiss("ABC", {});
  EXPECT_TRUE(requestRun_->InProgress()) << "abc still waits";
  EXPECT_EQ(Cell(0, HistoryTable::kStatus), "Not Found");
  EXPECT_EQ(Cell(1, HistoryTable::kStatus), "Not Found");
  EXPECT_EQ(Cell(2, HistoryTable::kStatus), "Waiting");
}

// A folder the library cannot open gets a Failed row naming it, with the
// library's text; a folder that opens, even without a security, does not.
TEST_F(HistoryTableTest, FoldersThatDoNotOpenAreShownWithTheLibrarysText) {
  const std::string good = folder_;
  // Empty but a MetaStock folder all the same.
  const std::string empty = dir_.path().toStdString() + "/empty";
  // Creating one security and then removing it leaves a folder that opens but holds nothing; it
  // must produce no problem.
  ASSERT_EQ(create_(empty.c_str(), "Gone", "GONE", 'D', 0), 1);
  char error[128] = {};
  ASSERT_EQ(remove_(empty.c_str(), "GONE", 'D', 0, error, sizeof error), 1) << error;
  // An index file that cannot be read.
  ASSERT_NO_FATAL_FAILURE(MakeFolder("unreadable"));
  const std::string unreadable = folder_;
  bool replaced = false;
  // The EMASTER index file is replaced by a directory of the same name, so the library cannot read
  // it.
  for (const auto& entry : std::filesystem::directory_iterator(unreadable)) {
    if (entry.path().filename() != "EMASTER") continue;
    std::filesystem::remove(entry.path());
    std::filesystem::create_directory(entry.path());
    replaced = true;
  }
  ASSERT_TRUE(replaced);
  // No MetaStock folder at all, and one another portfolio of the process holds.
  const std::string plain = dir_.path().toStdString() + "/plain";
  std::filesystem::create_directory(plain);
  ASSERT_NO_FATAL_FAILURE(MakeFolder("held"));
  const std::string held = folder_;
  // The second portfolio keeps this folder open, which makes opening it again through the group
  // fail.
  IMetaStockPortfolio* holder = other_->Open(held.c_str());
  ASSERT_GT(holder->GetCount(), 0);

  // The library's last-error function, called once per failed folder to supply that folder's text.
  auto lastError = reinterpret_cast<void (*)(char*, unsigned)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "MSGetLastError"));
  ASSERT_NE(lastError, nullptr);
  const auto problems = OpenDataFolders(*group_, {good, empty, unreadable, plain, held}, [&] {
    char text[256] = {};
    lastError(text, sizeof text);
    return std::string(text);
  });
  std::vector<std::string> failed;
  for (const FolderProblem& p : problems) failed.push_back(p.folder);
  // Problems come back in the order the folders were given, with the good and empty folders left
  // out.
  EXPECT_EQ(failed, (std::vector<std::string>{unreadable, plain, held}));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_TRUE(problems[0].text.contains(QStringLiteral("File read or write error"))) << problems[0].text.toStdString();
  EXPECT_TRUE(problems[1].text.contains(QStringLiteral("No MetaStock data folder found"))) << problems[1].text.toStdString();
  EXPECT_TRUE(problems[2].text.contains(QStringLiteral("already open"))) << problems[2].text.toStdString();
  int portfolios = 0;
  for (IMetaStockPortfolio* p = group_->GetFirst(); p != nullptr; p = p->GetNext()) ++portfolios;
  // All five folders stay in the group, whether or not they opened.
  EXPECT_EQ(portfolios, 5) << "every folder stays in the group";

  table_.Scan(*group_);
  ASSERT_EQ(table_.rowCount(), 3) << "the good folder's securities";
  // Each problem becomes an extra row after the securities, so the first one is row 3 with ID "4"
  // and the folder path as its name.
  for (const FolderProblem& p : problems) table_.AddFolderProblem(p.folder, p.text);
  ASSERT_EQ(table_.rowCount(), 6);
  const int row = 3;
  EXPECT_TRUE(table_.Row(row).IsFolderProblem());
  EXPECT_EQ(Cell(row, HistoryTable::kId), "4");
  EXPECT_EQ(Cell(row, HistoryTable::kName), QString::fromStdString(unreadable));
  EXPECT_EQ(Cell(row, HistoryTable::kStatus), "Failed");
  EXPECT_EQ(table_.index(row, HistoryTable::kStatus).data(Qt::ToolTipRole).toString(),
            problems[0].text);
  EXPECT_TRUE(table_.index(row, HistoryTable::kStatus).data(HistoryTable::kQuestionRole).toBool());
  table_.SetAllTicked(true);
  // Folder rows are ticked too, yet only the three security rows are requested.
  EXPECT_EQ(Request(false).size(), 3u) << "a folder row is never requested";
  requestRun_->OnSearchMiss("", {});
  // A search miss and a refresh leave the folder row Failed, with an empty last date.
  table_.Refresh();
  EXPECT_EQ(Cell(row, HistoryTable::kStatus), "Failed");
  EXPECT_EQ(Cell(row, HistoryTable::kLastDate), "");
  CloseAll(other_);
}

TEST(HistoryStateText, EveryState) {
  // States 0 to 8 each have their own text, except 2. State 2 and an unknown state such as -1 get
  // a text that carries their number.
  const std::pair<int, const char*> cases[] = {{0, "waiting"}, {1, "Waiting"}, {2, "состояние 2"}, {3, "Not Found"},
                                               {4, "Skipped"}, {5, "Done"},    {6, "Failed"},    {7, "Locked"},
                                               {8, "Stopped"}, {-1, "состояние -1"}};
  for (const auto& [state, text] : cases) EXPECT_EQ(HistoryStateText(state), QString::fromUtf8(text)) << state;
}

}  // namespace
}  // namespace lumero
