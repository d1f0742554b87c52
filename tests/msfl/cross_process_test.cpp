// Other processes: their locks stop ours, and a writer killed at any moment leaves
// every security with its old or its new records.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "helper_process.h"
#include "plain_reader.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;

TEST_F(LibraryTest, AnotherProcessHoldingAWriteLockKeepsUsOut) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle h = AddOk(folder, "SBER");
  const SecurityHandle other = AddOk(folder, "GAZP");
  WriteAll(h, {Bar(20200101, 0, 1)});

  Helper helper({"hold", dir / "f", "SBER", "write"});
  ASSERT_EQ("locked", helper.ReadLine());
  for (int kind : {kLockRead, kLockWrite}) {
    const int rc = LockSecurity(h, kind);
    EXPECT_EQ(kSecurityInUse, rc);
    EXPECT_NE(std::string::npos, Text(rc).find("Security in use"));
  }
  EXPECT_EQ(kSecurityInUse, DeleteSecurity(h, kDeleteWithFile));
  EXPECT_EQ(kOk, LockSecurity(other, kLockWrite)) << "only the one security is locked";
  EXPECT_EQ(kOk, UnlockSecurity(other));

  helper.CloseInput();
  EXPECT_EQ(0, helper.Wait());
  EXPECT_EQ(kOk, LockSecurity(h, kLockWrite));
  EXPECT_EQ(kOk, UnlockSecurity(h));
}

TEST_F(LibraryTest, ReadLocksAreSharedAcrossProcessesButExcludeWriters) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle h = AddOk(folder, "SBER");
  Helper helper({"hold", dir / "f", "SBER", "read"});
  ASSERT_EQ("locked", helper.ReadLine());
  EXPECT_EQ(kOk, LockSecurity(h, kLockRead));
  EXPECT_EQ(kOk, UnlockSecurity(h));
  EXPECT_EQ(kSecurityInUse, LockSecurity(h, kLockWrite));
  // A lock killed with its process goes with it.
  helper.Kill();
  helper.Wait();
  EXPECT_EQ(kOk, LockSecurity(h, kLockWrite));
  EXPECT_EQ(kOk, UnlockSecurity(h));
}

// A security deleted elsewhere loses its handle here, even when another takes its file number.
TEST_F(LibraryTest, ChangesByAnotherProcessAreSeenAtTheNextLock) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A");
  const SecurityHandle b = AddOk(folder, "B");
  WriteAll(b, {Bar(20200101, 0, 1)});
  {
    Helper helper({"replace", dir / "f", "B", "C"});
    EXPECT_EQ(0, helper.Wait());
  }
  EXPECT_EQ(kBadHandle, LockSecurity(b, kLockWrite));
  WriteAll(a, {Bar(20200102, 0, 2)});
  const auto handles = Handles(folder);
  ASSERT_EQ(2u, handles.size());
  EXPECT_EQ(a, handles[0]);
  EXPECT_STREQ("C", Describe(handles[1]).symbol);
  EXPECT_TRUE(ReadAll(handles[1]).empty()) << "C starts empty in file F2";
  EXPECT_EQ(1u, ReadAll(a).size());
}

// The open folder's path comes to name a copy of it (the folder moved away, a copy put in its
// place): the changes from then on go into the copy, their journal into the copy's lock file,
// and another process's locks there hold.
TEST_F(LibraryTest, AFolderPutInPlaceOfTheOpenOneTakesItsChangesJournalAndLocks) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A"), b = AddOk(folder, "B");
  WriteAll(a, {Bar(20200102, 0, 1), Bar(20200103, 0, 2)});
  fs::rename(dir / "f", dir / "moved");
  fs::copy(dir / "moved", dir / "f");
  const std::vector<std::uint8_t> movedLock = ReadFile(dir / "moved/MSFL.LCK"), movedData = ReadFile(dir / "moved/F1.DAT"),
                                  copyLock = ReadFile(dir / "f/MSFL.LCK");
  // A reload: a change whose journal is written whole.
  ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
  std::uint16_t count = 0xFFFF;
  const RecordKey from{0, 0};
  ASSERT_EQ(kOk, RemoveRecords(a, &from, &count, kFromKey));
  const PriceRec bar = Bar(20200106, 0, 3);
  ASSERT_EQ(kOk, WriteRecord(a, &bar, kReplaceOrInsert));
  ASSERT_EQ(kOk, UnlockSecurity(a));
  EXPECT_EQ(movedLock, ReadFile(dir / "moved/MSFL.LCK")) << "nothing goes into the folder moved away";
  EXPECT_EQ(movedData, ReadFile(dir / "moved/F1.DAT"));
  EXPECT_EQ(2u * 28u, ReadFile(dir / "f/F1.DAT").size());
  EXPECT_NE(copyLock, ReadFile(dir / "f/MSFL.LCK")) << "the journal went into the copy's lock file";

  Helper holder({"hold", dir / "f", "B", "write"});
  ASSERT_EQ("locked", holder.ReadLine());
  EXPECT_EQ(kSecurityInUse, LockSecurity(b, kLockWrite));
  holder.CloseInput();
  EXPECT_EQ(0, holder.Wait());
  ASSERT_EQ(kOk, CloseFolder(folder));
}

// What a reader that knows nothing of the journal finds in the folder a killed writer left.
void ExpectReadableWithoutJournal(const std::string& folder, int round) {
  EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(folder)) << "round " << round;
}

// Each security holds one generation g of RecordsFor(g) records whose close is g. Writers
// count generations up and a change cut short is rolled back to the one before it, so a
// security never goes back to an older generation or to no records once it had some.
void ExpectWholeGenerations(FolderNumber folder, std::set<int>& generations, std::map<std::string, int>& latest,
                            int round) {
  for (SecurityHandle h : AllHandles(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(kOk, DescribeSecurity(h, &info));
    ASSERT_EQ(kOk, LockSecurity(h, kLockRead));
    std::uint16_t count = 0;
    EXPECT_EQ(kOk, CountRecords(h, &count));
    std::vector<PriceRec> records(count);
    const RecordKey from{0, 0};
    EXPECT_EQ(kOk, ReadRecords(h, records.data(), &from, &count, kFromKey));
    ASSERT_EQ(kOk, UnlockSecurity(h));
    int& seen = latest[info.symbol];
    if (records.empty()) {
      EXPECT_EQ(0, seen) << info.symbol << " lost its records in round " << round;
      continue;
    }
    const int g = int(records.front().close);
    EXPECT_GE(g, seen) << info.symbol << " went back a generation in round " << round;
    seen = g;
    EXPECT_EQ(std::size_t(40 + (g * 37) % 300), records.size()) << info.symbol << " round " << round;
    for (const PriceRec& r : records) ASSERT_EQ(float(g), r.close) << info.symbol << " round " << round;
    EXPECT_EQ(std::uint32_t(records.front().date), info.firstDate);
    EXPECT_EQ(std::uint32_t(records.back().date), info.lastDate);
    generations.insert(g);
  }
}

// A round's writers count on from every generation seen so far: a fast machine writes
// thousands of generations in one round.
int NextGeneration(const std::map<std::string, int>& latest) {
  int most = 0;
  for (const auto& [symbol, g] : latest) most = std::max(most, g);
  return most + 1;
}

TEST_F(LibraryTest, AWriterKilledAtAnyMomentLeavesOldOrNewRecords) {
  TempDir dir;
  {
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    AddOk(folder, "A");
    AddOk(folder, "B", 'I', 1);
    AddOk(folder, "C", 'D', 0, "A name longer than MASTER's sixteen bytes");
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  std::mt19937 random(99);
  std::set<int> generations;
  std::map<std::string, int> latest;
  for (int round = 0; round < 12; ++round) {
    {
      Helper writer({"churn", dir / "f", std::to_string(NextGeneration(latest))});
      ASSERT_EQ("ready", writer.ReadLine());
      usleep(useconds_t(2000 + random() % 100000));
      writer.Kill();
      writer.Wait();
    }
    ExpectReadableWithoutJournal(dir / "f", round);
    FolderNumber folder = 0;
    ASSERT_EQ(kOk, OpenFolder((dir / "f").c_str(), &folder, 0)) << round;
    ExpectWholeGenerations(folder, generations, latest, round);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  EXPECT_GT(generations.size(), 3u) << "the writers got some generations written";
}

// Two processes changing different securities of one folder take turns on its index files.
TEST_F(LibraryTest, TwoWritersOfOneFolderKilledTogetherLeaveItSound) {
  TempDir dir;
  {
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    AddOk(folder, "A");
    AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes");
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  std::mt19937 random(5);
  std::set<int> generations;
  std::map<std::string, int> latest;
  for (int round = 0; round < 6; ++round) {
    {
      const std::string first = std::to_string(NextGeneration(latest));
      Helper a({"churn", dir / "f", first, "A"});
      Helper b({"churn", dir / "f", first, "B"});
      ASSERT_EQ("ready", a.ReadLine());
      ASSERT_EQ("ready", b.ReadLine());
      usleep(useconds_t(20000 + random() % 100000));
      a.Kill();
      b.Kill();
    }
    ExpectReadableWithoutJournal(dir / "f", round);
    FolderNumber folder = 0;
    ASSERT_EQ(kOk, OpenFolder((dir / "f").c_str(), &folder, 0)) << round;
    ExpectWholeGenerations(folder, generations, latest, round);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  EXPECT_GT(generations.size(), 3u);
}

// Bars appended after a security's last ones are there for every reader at once; the index's
// days that cover them reach the index files when the writer closes the folder (so that they
// never name bars the disk may not hold yet). Until then another process finds the days before,
// which the bars hold, while the writer's own calls give the new ones.
TEST_F(LibraryTest, AnAppendsDaysReachOtherProcessesWhenTheWriterClosesTheFolder) {
  TempDir dir;
  {
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    std::vector<PriceRec> bars;
    for (int day = 1; day <= 5; ++day) bars.push_back(Bar(20240100 + day, 0, float(day)));
    WriteAll(AddOk(folder, "A"), bars);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  auto seen = [&dir, this] {
    const FolderNumber folder = OpenOk(dir / "f");
    const SecurityHandle h = AllHandles(folder).at(0);
    const std::vector<PriceRec> records = ReadAll(h);
    const SecurityInfo info = Describe(h);
    EXPECT_EQ(kOk, CloseFolder(folder));
    return std::tuple{records.size(), info.firstDate, info.lastDate};
  };
  Helper writer({"append", dir / "f", "A", "3"});
  ASSERT_EQ("appended", writer.ReadLine());
  EXPECT_EQ(std::tuple(std::size_t(8), 20240101u, 20240105u), seen()) << "the bars, and the days before";
  writer.CloseInput();
  EXPECT_EQ(0, writer.Wait());
  EXPECT_EQ(std::tuple(std::size_t(8), 20240101u, 20240108u), seen()) << "the days of the bars added";
}

// A writer killed while it adds securities and appends to them: the reader above finds the
// folder sound, and every security holds whole appends of the helper's bars 0, 1, 2...
TEST_F(LibraryTest, AWriterKilledWhileAddingAndAppendingLeavesWholeAppends) {
  constexpr int kGrowthStep = 30;  // bars per append in the helper
  TempDir dir;
  {
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  std::mt19937 random(7);
  std::size_t most = 0;
  for (int round = 0; round < 10; ++round) {
    {
      Helper writer({"grow", dir / "f", std::to_string(round * 1000)});
      ASSERT_EQ("ready", writer.ReadLine());
      usleep(useconds_t(2000 + random() % 60000));
      writer.Kill();
      writer.Wait();
    }
    ExpectReadableWithoutJournal(dir / "f", round);
    FolderNumber folder = 0;
    ASSERT_EQ(kOk, OpenFolder((dir / "f").c_str(), &folder, 0)) << round;
    for (SecurityHandle h : AllHandles(folder)) {
      const SecurityInfo info = Describe(h);
      const std::vector<PriceRec> records = ReadAll(h);
      most = std::max(most, records.size());
      EXPECT_EQ(0u, records.size() % kGrowthStep) << info.symbol << " round " << round;
      for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(float(i), records[i].close) << info.symbol << " bar " << i << " round " << round;
      EXPECT_EQ(records.empty() ? 0u : std::uint32_t(records.front().date), info.firstDate) << info.symbol;
      // An append's days reach the index at the close, or before the folder's next change of
      // another kind (here the next security added): a writer killed before leaves the last
      // day of an append before it, never one past the bars.
      bool held = records.empty() && info.lastDate == 0;
      for (std::size_t i = kGrowthStep; i <= records.size(); i += kGrowthStep)
        held = held || std::uint32_t(records[i - 1].date) == info.lastDate;
      EXPECT_TRUE(held) << info.symbol << " gives " << info.lastDate << " round " << round;
    }
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
  EXPECT_GE(most, std::size_t(2 * kGrowthStep)) << "the writers got some appends written";
}

}  // namespace
}  // namespace msfl::test
