// The order in which changes reach a folder's files. Every write, copy, cut, rename,
// deletion and sync the library makes in a folder is recorded (recorded_calls.h), and
// any one of them can be made to fail (or, for a full disk, every one from then on that
// needs room). Replaying a record gives every state a kill could leave (each step done or not,
// in order) and every state a power failure could leave (power_cut.h). A reader that
// knows nothing of the journal must find each of them readable, each index file
// listing the securities it listed before the change or those it lists after, and no
// index record may come to name a day its price file has no bar of; so must the next
// open of the library, which rolls back a change cut short. What a change must have put
// on the disk by the time it returns follows from its kind, never from what it did.
#include "recorded_calls.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "change_order.h"
#include "file_roles.h"
#include "plain_reader.h"
#include "power_cut.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

FolderFiles WithoutLockFile(FolderFiles files) {
  files.erase("MSFL.LCK");
  return files;
}

// The files but a change's copies (MSFL.NEW...), which nothing names.
FolderFiles WithoutCopies(FolderFiles files) {
  std::erase_if(files, [](const auto& file) { return IsCopyName(file.first); });
  return files;
}

// How the folder's files (but its lock file) differ from those expected: "" when they do not.
std::string Difference(const FolderFiles& expected, const FolderFiles& found) {
  std::string out;
  for (const auto& [name, bytes] : WithoutLockFile(expected)) {
    const auto it = found.find(name);
    if (it == found.end()) {
      out += name + " missing; ";
    } else if (it->second != bytes) {
      const auto at = std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end());
      out += name + " holds " + std::to_string(it->second.size()) + " bytes, not " + std::to_string(bytes.size()) +
             ", first differing at " + std::to_string(at.first - bytes.begin()) + "; ";
    }
  }
  for (const auto& [name, bytes] : WithoutLockFile(found))
    if (!expected.count(name)) out += name + " should not be there; ";
  return out;
}

// Each state a power failure leaves comes again this many times with its writes torn.
constexpr int kTears = 3;

// The seed that draws the torn writes' sectors: MSFL_TEAR_SEED, or a fixed one; printed.
std::uint32_t TearSeed() {
  static const std::uint32_t seed = [] {
    const char* given = std::getenv("MSFL_TEAR_SEED");
    const std::uint32_t s = given ? std::uint32_t(std::strtoul(given, nullptr, 10)) : 72;
    std::printf("torn writes drawn with MSFL_TEAR_SEED=%u\n", s);
    return s;
  }();
  return seed;
}

// What a change is, as a user's program asks for it: each kind makes its own promise.
enum class Kind {
  kAppend,        // bars after the last ones
  kUpdate,        // a history update's answer: the last bar again, changed, and new bars after it
  kInsertBefore,  // bars before the first
  kReload,        // every bar replaced, by as many, more or fewer
  kTrim,          // bars taken off either end
  kCreate,        // a security added
  kDelete,        // a security taken out
  kUndo,          // the undoing of a change a kill cut short
};

// Bars added after the last ones reach the disk a moment after the save returns, and the
// index's days that cover them when the folder is closed; every other change is on the disk
// when it returns.
bool OnDiskWhenItReturns(Kind kind) { return kind != Kind::kAppend && kind != Kind::kUpdate; }

// The folder between an append and the close: its price files as they end, its index files as
// they were (the days they give are behind the bars added, which hold them).
FolderFiles DatesBehind(const FolderFiles& start, FolderFiles end) {
  for (const char* index : {"MASTER", "EMASTER", "XMASTER"}) {
    end.erase(index);
    if (start.count(index)) end[index] = start.at(index);
  }
  return end;
}

// How a folder changed in place is read (see CrashStates).
enum class InPlace {
  kNo,
  kCounted,    // a reader reads its price files as far as their counts go, no further
  kRewritten,  // so, and stored bars are rewritten before the count covers the new ones
};

// Replays a record from the folder's state before it. Returns what the reader finds wrong in
// every state a kill leaves, and in every state a power failure leaves (power_cut.h), as it stands
// and, when `recoverIn` names a scratch folder, as the library's next open leaves it, its writes
// then torn at sector bounds too. Each index file must list what it listed at the start or what
// it lists at the end; no index record may name a day its price file lacks, but for a record that
// did so at the start or at the end and gives the same days as then (a vendor's index may run
// ahead of its bars); each security's bars are those of the start or of the end. A folder changed
// in place is read as far as the price files' counts go, and where the change rewrites stored
// bars those counted may be neither; once the library has opened the folder, every price file is
// whole again and its bars are those of the start or of the end. Once the library has opened
// the folder, a change on the disk when it returns (by its kind) has left it as at the start or
// at the end, and the journal is gone. At the end, such a change must be on the disk.
std::vector<std::string> CrashStates(const FolderFiles& start, const FolderFiles& end, const std::vector<Op>& ops,
                                     Kind kind, InPlace inPlace = InPlace::kNo, const std::string& recoverIn = "") {
  Disk folder(start);
  const auto apartBefore = DaysNotHeld(start), apartAfter = DaysNotHeld(end);
  const auto datesBefore = RecordDates(start), datesAfter = RecordDates(end);
  auto excused = [&](const std::string& record, const std::pair<std::int32_t, std::int32_t>& given) {
    const auto as = [&](const auto& apart, const auto& dates) {
      const auto it = dates.find(record);
      return apart.count(record) && it != dates.end() && it->second == given;
    };
    return as(apartBefore, datesBefore) || as(apartAfter, datesAfter);
  };
  const auto before = Listings(start), after = Listings(end);
  const auto countedBars = [](const FolderFiles& files) {
    std::map<std::string, std::vector<PlainBar>> bars;
    std::vector<std::string> ignored;
    for (const PlainSecurity& security : PlainSecurities(files, ignored))
      bars[security.listedBy + " " + security.file] = PlainBars(files, security, ignored, true);
    return bars;
  };
  const auto barsBefore = countedBars(start), barsAfter = countedBars(end);
  std::vector<std::string> problems;
  // As a reader finds the folder; `whole`: as the library's next open leaves it.
  auto check = [&](const FolderFiles& files, const std::string& when, bool whole) {
    for (const std::string& p : PlainReaderProblems(files, !whole && inPlace != InPlace::kNo))
      problems.push_back(when + ": " + p);
    const auto listings = Listings(files);
    for (const char* index : {"MASTER", "EMASTER", "XMASTER"}) {
      const auto listing = [index](const auto& all) {
        const auto it = all.find(index);
        return it == all.end() ? std::vector<std::string>{} : it->second;
      };
      if (listing(listings) != listing(before) && listing(listings) != listing(after))
        problems.push_back(when + ": " + index + " lists " + std::to_string(listing(listings).size()) +
                           " securities, neither those before (" + std::to_string(listing(before).size()) +
                           ") nor those after (" + std::to_string(listing(after).size()) + ")");
    }
    for (const auto& [record, bars] : countedBars(files)) {
      if (!whole && inPlace == InPlace::kRewritten) break;
      const auto was = barsBefore.find(record), is = barsAfter.find(record);
      if ((was == barsBefore.end() || was->second != bars) && (is == barsAfter.end() || is->second != bars))
        problems.push_back(when + ": " + record + " counts " + std::to_string(bars.size()) +
                           " bars, neither those before nor those after");
    }
    const auto dates = RecordDates(files);
    for (const auto& [record, what] : DaysNotHeld(files))
      if (!excused(record, dates.at(record))) problems.push_back(when + ": " + record + " " + what);
  };
  auto checkRecovered = [&](const FolderFiles& files, const std::string& when) {
    const FolderFiles now = Recovered(recoverIn, files, when, &problems);
    const std::string recovered = when + ", then opened";
    if (JournalPending(now)) problems.push_back(recovered + ": the journal is still there");
    check(now, recovered, true);
    for (const auto& [name, bytes] : WithoutLockFile(now))
      if (!start.count(name) && !end.count(name)) problems.push_back(recovered + ": " + name + " is left behind");
    if (OnDiskWhenItReturns(kind) && WithoutLockFile(now) != WithoutLockFile(start) &&
        WithoutLockFile(now) != WithoutLockFile(end))
      problems.push_back(recovered + ": neither the folder before (" + Difference(start, now) + ") nor the one after (" +
                         Difference(end, now) + ")");
  };
  std::set<FolderFiles> seen;
  std::mt19937 random(TearSeed());
  for (std::size_t i = 0; i < ops.size() && problems.size() <= 10; ++i) {
    const Op& op = ops[i];
    const std::string step = "step " + std::to_string(i) + " (" + op.name + (op.to.empty() ? "" : " to " + op.to) + ")";
    folder.Do(op);
    check(folder.Now(), "kill after " + step, false);
    folder.EachPowerFailure([&](const FolderFiles& files) {
      if (problems.size() > 10 || !seen.insert(files).second) return;
      const std::string when = "power failure after " + step;
      check(files, when, false);
      if (!recoverIn.empty()) checkRecovered(files, when);
    }, TornWrites(recoverIn.empty() ? 0 : kTears, &random, kTearings[i % std::size(kTearings)]));
  }
  if (OnDiskWhenItReturns(kind) && WithoutLockFile(folder.OnDisk()) != WithoutLockFile(folder.Now()))
    problems.push_back("not on the disk when it returned: " + Difference(folder.Now(), folder.OnDisk()));
  return problems;
}

std::vector<PriceRec> EveryOtherDay(int count, float close, int from = 0) {
  std::vector<PriceRec> bars;
  for (int i = from; i < from + count; ++i) {
    const int day = 2 * i;  // 28-day months, so that every date is real
    bars.push_back(Bar((2000 + day / 336) * 10000 + (day / 28 % 12 + 1) * 100 + day % 28 + 1, 0, close));
  }
  return bars;
}

// A change to a folder, as one library call that commits it.
struct Change {
  const char* what;
  Kind kind;
  std::function<int(FolderNumber)> run;
};

class WriteOrderTest : public LibraryTest {
 protected:
  // Done to the folder's files each time they are put in place, before the library opens them.
  std::function<void(const std::string& path)> arrange_;
  // How the folder is read where its price files change in place (see CrashStates).
  InPlace inPlace_ = InPlace::kNo;
  // Another program's change to the folder, made as the failing step of the next Run fails.
  std::function<void()> meanwhile_;
  // Whether the folder lets no copy be made in it (see Recorder).
  bool refuseCopies_ = false;
  // Files outside the folder that its symbolic links lead to, as arrange_ made them (see Recorder).
  std::map<std::string, std::string> links_;

  // The folder every change starts from: a daily security with 300 records, one with a
  // long name and one intraday.
  FolderFiles MakeFolder(const std::string& path) {
    const FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A"), EveryOtherDay(300, 1));
    WriteAll(AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes"), EveryOtherDay(20, 2));
    const SecurityHandle i = AddOk(folder, "I", 'I', 1);
    std::vector<PriceRec> bars;
    for (int m = 0; m < 60; ++m) bars.push_back(Bar(20200102, 1000000 + m * 1000, 3));
    WriteAll(i, bars);
    EXPECT_EQ(kOk, CloseFolder(folder));
    return ReadFolderFiles(path);
  }

  // Runs the change on a fresh copy of `files`, then closes the folder (an append's dates are
  // written then), with every step in the folder recorded; the step numbered failAt fails (with
  // `full`, every one from it on that needs room). *returned: the folder's files when the call
  // returned, before anything else could see them; *closed: the close's result; *changeOps: how
  // many of the steps were the call's, before the close.
  int Run(const std::string& path, const FolderFiles& files, const Change& change, std::vector<Op>& ops,
          int failAt = -1, bool full = false, FolderFiles* returned = nullptr, int* closed = nullptr,
          std::size_t* changeOps = nullptr) {
    PutFiles(path, files);
    if (arrange_) arrange_(path);
    FolderNumber folder = 0;
    EXPECT_EQ(kOk, OpenFolder(path.c_str(), &folder, 0));
    Recorder r;
    r.folder = std::filesystem::canonical(path).string();
    r.failAt = failAt;
    r.full = full;
    r.meanwhile = std::exchange(meanwhile_, nullptr);
    r.refuseCopies = refuseCopies_;
    r.links = links_;
    recorder = &r;
    const int rc = change.run(folder);
    if (returned) *returned = ReadFolderFiles(path);
    if (changeOps) *changeOps = r.ops.size();
    const int closeRc = CloseFolder(folder);
    if (closed) *closed = closeRc;
    recorder = nullptr;
    ops = std::move(r.ops);
    return rc;
  }

  // Opens a folder that holds `files`, with every step recorded; the open rolls back a change
  // that its journal records. The open's result.
  int Open(const std::string& path, const FolderFiles& files, std::vector<Op>& ops) {
    PutFiles(path, files);
    if (arrange_) arrange_(path);
    Recorder r;
    r.folder = std::filesystem::canonical(path).string();
    r.refuseCopies = refuseCopies_;
    r.links = links_;
    recorder = &r;
    FolderNumber folder = 0;
    const int rc = OpenFolder(path.c_str(), &folder, 0);
    recorder = nullptr;
    if (rc == kOk) CloseFolder(folder);
    ops = std::move(r.ops);
    return rc;
  }

  static SecurityHandle Find(FolderNumber folder, const char* symbol) {
    for (SecurityHandle h : AllHandles(folder)) {
      SecurityInfo info{};
      info.size = sizeof info;
      DescribeSecurity(h, &info);
      if (std::string(info.symbol) == symbol) return h;
    }
    ADD_FAILURE() << "no " << symbol;
    return 0;
  }

  // Writes the bars under a write lock, after removing every record when `replace`; the unlock commits.
  static int Store(FolderNumber folder, const char* symbol, const std::vector<PriceRec>& bars, bool replace) {
    const SecurityHandle h = Find(folder, symbol);
    if (int rc = LockSecurity(h, kLockWrite); rc != kOk) return rc;
    if (replace) {
      std::uint16_t count = 0xFFFF;
      const RecordKey from{0, 0};
      RemoveRecords(h, &from, &count, kFromKey);
    }
    for (const PriceRec& r : bars) WriteRecord(h, &r, kReplaceOrInsert);
    return UnlockSecurity(h);
  }

  // Removes `count` records from `from` on under a write lock; the unlock commits.
  static int Remove(FolderNumber folder, const char* symbol, const RecordKey& from, std::uint16_t count = 0xFFFF) {
    const SecurityHandle h = Find(folder, symbol);
    if (int rc = LockSecurity(h, kLockWrite); rc != kOk) return rc;
    RemoveRecords(h, &from, &count, kFromKey);
    return UnlockSecurity(h);
  }

  static std::vector<Change> Changes() {
    return {
        {"append", Kind::kAppend, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(50, 1, 300), false); }},
        {"a history update: the last bar again, changed, and new ones after it", Kind::kUpdate,
         [](FolderNumber f) { return Store(f, "A", EveryOtherDay(51, 8, 299), false); }},
        {"append to an intraday security", Kind::kAppend,
         [](FolderNumber f) { return Store(f, "I", {Bar(20200103, 1000000, 4), Bar(20200103, 1001000, 4)}, false); }},
        {"remove an intraday security's last bars of its last day", Kind::kTrim,
         [](FolderNumber f) { return Remove(f, "I", {20200102, 1030000}); }},
        {"rewrite an intraday security from later in its first day", Kind::kReload,
         [](FolderNumber f) {
           std::vector<PriceRec> bars;
           for (int m = 10; m < 60; ++m) bars.push_back(Bar(20200102, 1000000 + m * 1000, 6));
           return Store(f, "I", bars, true);
         }},
        {"rewrite longer", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(400, 5), true); }},
        {"rewrite shorter", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(100, 5), true); }},
        {"rewrite shorter at the start", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(200, 5, 100), true); }},
        {"rewrite with later days", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(300, 5, 100), true); }},
        {"empty", Kind::kReload, [](FolderNumber f) { return Store(f, "A", {}, true); }},
        {"insert", Kind::kInsertBefore, [](FolderNumber f) { return Store(f, "A", {Bar(20000102, 0, 9)}, false); }},
        {"remove the last records", Kind::kTrim, [](FolderNumber f) { return Remove(f, "A", {EveryOtherDay(1, 0, 250)[0].date, 0}); }},
        {"add a security", Kind::kCreate,
         [](FolderNumber f) {
           SecurityInfo info = NewInfo("NEW", "A new security with a long name", 'D', 0);
           return AddSecurity(f, &info, 0);
         }},
        {"delete a security", Kind::kDelete, [](FolderNumber f) { return DeleteSecurity(Find(f, "B"), kDeleteWithFile); }},
        {"delete the first security", Kind::kDelete, [](FolderNumber f) { return DeleteSecurity(Find(f, "A"), kDeleteWithFile); }},
    };
  }

  // Every state each change passes through, and every state it leaves when any one of its
  // steps fails (it is then undone, so the folder's files are as they were; a failure in the
  // close after an append leaves the bars added and the days before), or when the disk is full
  // from any step on (the change is then done or undone, and its journal never waits for room
  // to be rolled back: the folder stays usable).
  void ExpectEveryStateReadable(const FolderFiles& start, const std::vector<Change>& changes) {
    TempDir dir;
    const std::string path = dir / "f", recovered = dir / "recovered";
    ASSERT_TRUE(PlainReaderProblems(start).empty());
    for (const Change& change : changes) {
      std::vector<Op> ops;
      ASSERT_EQ(kOk, Run(path, start, change, ops)) << change.what;
      ASSERT_FALSE(ops.empty()) << change.what << ": the file calls were not recorded";
      const FolderFiles end = ReadFolderFiles(path);
      EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, end, ops, change.kind, inPlace_, recovered))
          << change.what;
      EXPECT_NE(WithoutLockFile(start), WithoutLockFile(end)) << change.what << " changed nothing";
      for (const auto& [record, what] : DaysNotHeld(end))
        EXPECT_TRUE(DaysNotHeld(start).count(record)) << change.what << " leaves " << record << " " << what;

      int failable = 0;
      for (const Op& op : ops) failable += op.name != "MSFL.LCK" && op.kind != Op::kCreate;
      for (int failAt = 0; failAt < failable; ++failAt) {
        const std::string when = std::string(change.what) + ", step " + std::to_string(failAt) + " failing";
        std::vector<Op> failed;
        int closed = kOk;
        const int rc = Run(path, start, change, failed, failAt, false, nullptr, &closed);
        EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, end, failed, change.kind, inPlace_)) << when;
        if (rc == kOk) {
          EXPECT_FALSE(OnDiskWhenItReturns(change.kind)) << when << ": the change did not fail";
          EXPECT_NE(kOk, closed) << when;
          EXPECT_EQ("", Difference(DatesBehind(start, end), ReadFolderFiles(path))) << when;
        } else {
          EXPECT_EQ("", Difference(start, ReadFolderFiles(path))) << when << ": not undone";
        }

        FolderFiles returned;
        const int full = Run(path, start, change, failed, failAt, true, &returned, &closed);
        EXPECT_FALSE(JournalPending(returned)) << change.what << ": its undoing waits for room, disk full from step "
                                               << failAt;
        EXPECT_EQ("", Difference(full != kOk ? start : closed == kOk ? end : DatesBehind(start, end),
                                 ReadFolderFiles(path)))
            << change.what << ", disk full from step " << failAt << ": results " << full << ", " << closed;
        EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, end, failed, change.kind, inPlace_))
            << change.what << ", disk full from step " << failAt;
      }
    }
  }

  // Every state a kill leaves in the middle of each change is rolled back by the next open:
  // each state the rolling back passes through is readable, it ends with the folder as it was
  // before the change (a copy the change was making gone too; after an append, killed while the
  // close wrote its days, with the bars added and the days before), and a kill at any step of
  // the rolling back leaves a folder that the open after it rolls back just the same. A state
  // without the change's journal is the folder before the change or after it, or after an
  // append and before the close: nothing is left behind that no journal would take back (a new
  // file made before it was written).
  void ExpectEveryKillRolledBack(const FolderFiles& start, const std::vector<Change>& changes) {
    TempDir dir;
    const std::string path = dir / "f";
    for (const Change& change : changes) {
      std::vector<Op> ops;
      ASSERT_EQ(kOk, Run(path, start, change, ops)) << change.what;
      const FolderFiles end = ReadFolderFiles(path);
      const FolderFiles behind = OnDiskWhenItReturns(change.kind) ? start : DatesBehind(start, end);
      auto beforeOrBehind = [&](const FolderFiles& files) {
        return Difference(start, files).empty() || Difference(behind, files).empty();
      };
      Disk killed(start);
      int cutShort = 0;
      for (std::size_t i = 0; i < ops.size(); ++i) {
        killed.Do(ops[i]);
        const FolderFiles state = killed.Now();
        if (!JournalPending(state)) {
          // An append, which needs no journal where its copy takes the file's name, may leave
          // that copy behind, which the next open takes away.
          const std::string when = std::string(change.what) + ", killed after step " + std::to_string(i);
          const bool appends = change.kind == Kind::kAppend || change.kind == Kind::kUpdate;
          const FolderFiles named = appends ? WithoutCopies(state) : state;
          EXPECT_TRUE(beforeOrBehind(named) || Difference(end, named).empty()) << when << " without its journal";
          if (named != state) {
            std::vector<Op> opened;
            ASSERT_EQ(kOk, Open(path, state, opened)) << when;
            EXPECT_EQ("", Difference(named, ReadFolderFiles(path))) << when << ", then opened";
          }
          continue;
        }
        ++cutShort;
        const std::string when = std::string(change.what) + ", killed after step " + std::to_string(i);
        std::vector<Op> undo;
        ASSERT_EQ(kOk, Open(path, state, undo)) << when;
        const FolderFiles undone = ReadFolderFiles(path);
        EXPECT_TRUE(beforeOrBehind(undone)) << when << ": " << Difference(start, undone);
        EXPECT_EQ(std::vector<std::string>{}, CrashStates(state, undone, undo, Kind::kUndo, inPlace_)) << when;
        Disk again(state);
        for (std::size_t k = 0; k < undo.size(); ++k) {
          again.Do(undo[k]);
          std::vector<Op> ignored;
          ASSERT_EQ(kOk, Open(path, again.Now(), ignored)) << when << ", again after step " << k;
          EXPECT_EQ("", Difference(undone, ReadFolderFiles(path))) << when << ", again after step " << k;
        }
      }
      EXPECT_GT(cutShort, 0) << change.what << ": no state with its journal";
    }
  }
};

// A power failure at any step of a run of changes of every kind, one after another in one
// opening of the folder and ended by its close (changes that are on the disk when they return,
// and appends, which are not, their days written at the close or before the next change of
// another kind): the disk keeps what was synced (a file's contents once it is synced, its name
// once the folder is), alone or with any one call not synced yet. The next open rolls back what
// its journal says, and then each security holds the bars it held after some change no older
// than the last one that was on the disk when it returned (judged by its kind); the folder is
// readable, no index record names a day its price file lacks, and nothing of the undoing is
// taken for another program's change. A journal that a power failure brings back from before a
// finished change would undo that change. Writes not synced may reach the disk torn at sector
// bounds; the run goes through copies, and again with its price files changed in place.
TEST_F(WriteOrderTest, APowerFailureAtAnyStepLosesNoChangeThatWasOnTheDisk) {
  TempDir dir;
  const FolderFiles start = MakeFolder(dir / "template");
  const std::string path = dir / "f";
  std::vector<PriceRec> intraday;
  for (int m = 0; m < 20; ++m) intraday.push_back(Bar(20200103, 1000000 + m * 1000, 7));
  const std::vector<Change> run = {
      {"reload", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(300, 2), true); }},
      {"append to another security", Kind::kAppend, [](FolderNumber f) { return Store(f, "B", EveryOtherDay(10, 2, 20), false); }},
      {"append", Kind::kAppend, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(20, 3, 300), false); }},
      {"prepend", Kind::kInsertBefore, [](FolderNumber f) { return Store(f, "B", {Bar(19991201, 0, 4)}, false); }},
      {"append to an intraday security", Kind::kAppend, [intraday](FolderNumber f) { return Store(f, "I", intraday, false); }},
      {"trim the end", Kind::kTrim, [](FolderNumber f) { return Remove(f, "A", {EveryOtherDay(1, 0, 250)[0].date, 0}); }},
      {"create", Kind::kCreate,
       [](FolderNumber f) {
         SecurityInfo info = NewInfo("NEW", "A new security with a long name", 'D', 0);
         return AddSecurity(f, &info, 0);
       }},
      {"the new one's first bars", Kind::kReload, [](FolderNumber f) { return Store(f, "NEW", EveryOtherDay(5, 6), false); }},
      {"reload with later days", Kind::kReload, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(200, 8, 100), true); }},
      {"delete", Kind::kDelete, [](FolderNumber f) { return DeleteSecurity(Find(f, "B"), kDeleteWithFile); }},
      {"empty", Kind::kReload, [](FolderNumber f) { return Store(f, "NEW", {}, true); }},
      {"append after all that", Kind::kAppend, [](FolderNumber f) { return Store(f, "I", {Bar(20200106, 1000000, 9)}, false); }},
  };

  std::mt19937 random(TearSeed());
  for (const bool linked : {false, true}) {
    // The run, every step recorded; the folder after each change, and where its steps end.
    PutFiles(path, start);
    // In place: each price file the run starts with has a second name.
    if (linked)
      for (const char* name : {"F1.DAT", "F2.DAT", "F3.DAT"})
        std::filesystem::create_hard_link(path + "/" + name, dir / (std::string(name) + ".other"));
    std::vector<FolderFiles> after = {start};  // after[k]: after the first k changes
    std::vector<std::size_t> endsAt;
    std::vector<bool> onDisk;  // whether a change was on the disk when it returned
    Recorder r;
    {
      const FolderNumber folder = OpenOk(path);
      r.folder = std::filesystem::canonical(path).string();
      recorder = &r;
      for (const Change& change : run) {
        ASSERT_EQ(kOk, change.run(folder)) << change.what;
        endsAt.push_back(r.ops.size());
        after.push_back(ReadFolderFiles(path));
        onDisk.push_back(OnDiskWhenItReturns(change.kind));
      }
      EXPECT_EQ(kOk, CloseFolder(folder));
      recorder = nullptr;
    }
    EXPECT_TRUE(std::count(onDisk.begin(), onDisk.end(), true) > 3 && std::count(onDisk.begin(), onDisk.end(), false) > 3)
        << "changes of both sorts";

    // Each security's bars by symbol, as the index files list them.
    auto barsOf = [](const FolderFiles& files) {
      std::map<std::string, std::vector<PlainBar>> bars;
      std::vector<std::string> ignored;
      for (const PlainSecurity& security : PlainSecurities(files, ignored))
        if (security.listedBy != "EMASTER") bars[security.symbol] = PlainBars(files, security, ignored);
      return bars;
    };
    std::vector<std::map<std::string, std::vector<PlainBar>>> barsAfter;
    for (const FolderFiles& files : after) barsAfter.push_back(barsOf(files));

    Disk disk(start);
    const std::string recovered = dir / "recovered";
    std::size_t change = 0, lastOnDisk = 0;  // after[lastOnDisk]: the last change on the disk when it returned
    for (std::size_t cut = 0; cut <= r.ops.size(); ++cut) {
      if (cut > 0) disk.Do(r.ops[cut - 1]);
      while (change < run.size() && endsAt[change] <= cut) {
        if (onDisk[change]) lastOnDisk = change + 1;
        ++change;
      }
      const std::string when = std::string(linked ? "in place, " : "") + "power failure after step " + std::to_string(cut) + ", in " +
                               (change < run.size() ? run[change].what : "the close");
      std::set<FolderFiles> states;
      disk.EachPowerFailure([&states](const FolderFiles& files) { states.insert(files); },
                           TornWrites(kTears, &random, kTearings[cut % std::size(kTearings)], 1));
      for (const FolderFiles& state : states) {
        std::vector<std::string> problems;
        const FolderFiles files = Recovered(recovered, state, when, &problems);
        EXPECT_EQ(std::vector<std::string>{}, problems);
        EXPECT_FALSE(JournalPending(files)) << when;
        EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(files)) << when;
        EXPECT_EQ((std::map<std::string, std::string>{}), DaysNotHeld(files)) << when;
        for (const auto& [symbol, bars] : barsOf(files)) {
          bool found = false;
          for (std::size_t k = lastOnDisk; k <= std::min(change + 1, run.size()) && !found; ++k) {
            const auto it = barsAfter[k].find(symbol);
            found = it != barsAfter[k].end() && it->second == bars;
          }
          EXPECT_TRUE(found) << when << ": " << symbol << " holds " << bars.size()
                             << " bars of no change since the last that was on the disk (" << lastOnDisk << ")";
        }
        if (HasFailure()) break;
      }
      if (HasFailure()) break;
    }
  }
}

TEST_F(WriteOrderTest, EveryStateOfEveryChangeIsAReadableFolder) {
  TempDir dir;
  ExpectEveryStateReadable(MakeFolder(dir / "template"), Changes());
}

TEST_F(WriteOrderTest, EveryChangeKilledAnywhereIsRolledBackEvenWhenTheRollingBackIsKilled) {
  TempDir dir;
  ExpectEveryKillRolledBack(MakeFolder(dir / "template"), Changes());
}

TEST_F(WriteOrderTest, EveryStateOfAChangeToASampleFolderIsReadable) {
  TempDir dir;
  CopySample("equis_b", dir / "template");
  // The library's first open gives the folder its lock file, on the disk.
  EXPECT_EQ(kOk, CloseFolder(OpenOk(dir / "template")));
  const FolderFiles start = ReadFolderFiles(dir / "template");
  auto symbolAt = [&start](std::size_t offset, std::size_t record) {
    const std::uint8_t* p = start.at("XMASTER").data() + record * 150 + offset;
    return std::string(reinterpret_cast<const char*>(p));
  };
  const std::string first = symbolAt(1, 1), second = symbolAt(1, 2);
  // The vendor's MASTER gives its securities days up to 2011 beside bars of 1997 and 1988.
  const std::string daily = plain::Text(start.at("MASTER").data() + 53 + 36, 14),
                    other = plain::Text(start.at("MASTER").data() + 2 * 53 + 36, 14);
  ASSERT_EQ(2u, DaysNotHeld(start).count("MASTER F1.DAT") + DaysNotHeld(start).count("MASTER F2.DAT"));
  const std::vector<Change> changes = {
              {"append to a security whose index runs ahead of its bars", Kind::kAppend,
               [daily](FolderNumber f) { return Store(f, daily.c_str(), EveryOtherDay(30, 7), false); }},
              {"reload a security whose index runs ahead of its bars, to later days", Kind::kReload,
               [other](FolderNumber f) { return Store(f, other.c_str(), EveryOtherDay(3, 7), true); }},
              {"append to a security listed in XMASTER", Kind::kAppend,
               [first](FolderNumber f) { return Store(f, first.c_str(), EveryOtherDay(30, 7, 3000), false); }},
              {"rewrite a security listed in XMASTER", Kind::kReload,
               [second](FolderNumber f) { return Store(f, second.c_str(), EveryOtherDay(3, 7), true); }},
              {"delete a security listed in XMASTER", Kind::kDelete,
               [first](FolderNumber f) { return DeleteSecurity(Find(f, first.c_str()), kDeleteWithFile); }},
              {"add a security", Kind::kCreate,
               [](FolderNumber f) {
                 SecurityInfo info = NewInfo("NEW", "NEW", 'D', 0);
                 return AddSecurity(f, &info, 0);
               }}};
  ExpectEveryStateReadable(start, changes);
  ExpectEveryKillRolledBack(start, changes);
}

// A price file that no copy can stand in for is changed in place: one of two names of a file,
// and one in a folder that refuses the copy only as it is made (an append then journals its
// undoing only once it knows). A reader that reads no record past its count finds its bars as
// they were or as they are after a change that adds or cuts records at the end, at every step
// (the records come before the count that covers them, a count falls before the records it
// leaves out are cut), and its index records never name a day the bars counted lack (the price
// file changes wholly before or after them). A record rewritten in place (the last bar again,
// bars before the first) can be seen before the count covers the ones after it.
TEST_F(WriteOrderTest, APriceFileChangedInPlaceIsReadAsBeforeOrAfterUpToItsCount) {
  TempDir dir;
  const FolderFiles start = MakeFolder(dir / "template");
  inPlace_ = InPlace::kCounted;
  const std::vector<Change> changes = {
      {"append", Kind::kAppend, [](FolderNumber f) { return Store(f, "A", EveryOtherDay(50, 1, 300), false); }},
      {"remove the last records", Kind::kTrim, [](FolderNumber f) { return Remove(f, "A", {EveryOtherDay(1, 0, 250)[0].date, 0}); }},
      {"empty", Kind::kReload, [](FolderNumber f) { return Store(f, "A", {}, true); }},
  };
  const auto twoNames = [](const std::string& path) {
    std::filesystem::remove(path + ".other");
    std::filesystem::create_hard_link(path + "/F1.DAT", path + ".other");
  };
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a folder that refuses the copy" : "one of two names");
    arrange_ = refused ? std::function<void(const std::string&)>() : twoNames;
    refuseCopies_ = refused;
    ExpectEveryStateReadable(start, changes);
    ExpectEveryKillRolledBack(start, changes);
    // In place indeed: no copy takes the name, and another name sees the change.
    std::vector<Op> ops;
    ASSERT_EQ(kOk, Run(dir / "f", start, changes[0], ops));
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const Op& op) { return op.kind == Op::kRename; }));
    if (!refused) {
      EXPECT_EQ(ReadFile(dir / "f/F1.DAT"), ReadFile(dir / "f.other"));
    }
  }
}

// A price file changed in place, over generated folders: a daily or intraday security (its bars'
// times in every other record, or in records whose sectors may split a date from its time) of a
// drawn number of bars, from one to thousands, whose price file is one of two names, a symbolic
// link or in a folder that refuses a copy as it is made, changed as a history update or a user changes it: bars added after its last, its last bar
// again with new ones after it, bars before its first (an answer that starts before the stored
// bars, written with them), a reload of drawn days, its last bars taken off. In every state a kill
// or a power failure leaves (writes torn at sector bounds), no index record names a day (or an
// intraday moment) that the bars its price file counts lack; after the library's next open every
// price file is whole and holds the bars of before or of after.
TEST_F(WriteOrderTest, APriceFileChangedInPlaceOverGeneratedFoldersNeverHasItsIndexAhead) {
  const std::uint32_t seed = TearSeed();
  std::mt19937 random(seed);
  auto draw = [&random](int from, int to) { return from + int(random() % std::uint32_t(to - from + 1)); };
  TempDir dir;
  for (int round = 0; round < 10; ++round) {
    const int fields = std::array{7, 8, 7}[round % 3];
    const bool intraday = round % 3 != 0;
    const int stored = round < 3 ? 1 : draw(2, round % 2 ? 40 : 3000);
    // How the price file is kept from being replaced: 0, another name; 1, a symbolic link; 2, a
    // folder that refuses the copy as it is made.
    const int kept = (round + round / 5) % 3;
    // Bar i: day i (every other one) of a daily security; for an intraday one, minute i % 60 of day i / 60.
    auto bars = [intraday](int from, int count, float close) {
      std::vector<PriceRec> out;
      for (int i = from; i < from + count; ++i) {
        if (!intraday) {
          out.push_back(EveryOtherDay(1, close, i)[0]);
          continue;
        }
        out.push_back(Bar(EveryOtherDay(1, 0, i / 60)[0].date, (100000 + i % 60 * 100) * 10, close));
      }
      return out;
    };
    const int first = draw(100, 400), last = first + stored - 1;
    const std::string t = dir / ("template" + std::to_string(round));
    {
      const FolderNumber folder = OpenOk(t, kOpenCreate);
      SecurityInfo info = NewInfo("S", "S name", intraday ? 'I' : 'D', intraday ? 1 : 0);
      info.fieldMask = std::uint16_t(intraday ? (fields == 8 ? 0xFF : 0xBF) : 0x7F);
      ASSERT_EQ(kOk, AddSecurity(folder, &info, 0));
      WriteAll(info.handle, bars(first, stored, 1));
      ASSERT_EQ(kOk, CloseFolder(folder));
    }
    const FolderFiles start = ReadFolderFiles(t);
    const int more = draw(1, 400), before = draw(1, std::min(first, 600));
    std::vector<PriceRec> update = bars(last, more + 1, 2), earlier = bars(first - before, before, 3),
                          stays = bars(first, stored, 1);
    earlier.insert(earlier.end(), stays.begin(), stays.end());
    const int reloadFrom = draw(first - 50, last + 50), reloadCount = draw(1, stored + 100);
    const int cut = draw(1, stored);
    const std::vector<std::pair<Change, InPlace>> changes = {
        {{"append", Kind::kAppend, [&](FolderNumber f) { return Store(f, "S", bars(last + 1, more, 2), false); }},
         InPlace::kCounted},
        {{"the last bar again and new ones", Kind::kUpdate, [&](FolderNumber f) { return Store(f, "S", update, false); }},
         InPlace::kRewritten},
        {{"bars before the first", Kind::kInsertBefore, [&](FolderNumber f) { return Store(f, "S", earlier, true); }},
         InPlace::kRewritten},
        {{"reload", Kind::kReload,
          [&](FolderNumber f) { return Store(f, "S", bars(reloadFrom, reloadCount, 4), true); }},
         InPlace::kRewritten},
        {{"the last bars taken off", Kind::kTrim,
          [&](FolderNumber f) { return Remove(f, "S", {stays[std::size_t(stored - cut)].date, stays[std::size_t(stored - cut)].time}); }},
         InPlace::kCounted},
    };
    refuseCopies_ = kept == 2;
    arrange_ = [this, kept](const std::string& path) {
      const std::string other = path + ".other";
      std::filesystem::remove(other);
      if (kept == 0) std::filesystem::create_hard_link(path + "/F1.DAT", other);
      if (kept != 1) return;
      std::filesystem::rename(path + "/F1.DAT", other);
      std::filesystem::create_symlink(other, path + "/F1.DAT");
      links_ = {{std::filesystem::canonical(other).string(), "F1.DAT"}};
    };
    const auto& [change, inPlace] = changes[std::size_t(round) % changes.size()];
    SCOPED_TRACE(std::string(change.what) + ", " + std::to_string(stored) + " bars of " + std::to_string(fields * 4) +
                 " bytes" + (intraday ? ", intraday" : "") + (std::array{", two names", ", a symbolic link", ", a folder that refuses copies"}[std::size_t(kept)]) +
                 ", MSFL_TEAR_SEED=" + std::to_string(seed) + ", round " + std::to_string(round));
    inPlace_ = inPlace;
    const std::string path = dir / "f", recovered = dir / "recovered";
    std::vector<Op> ops;
    ASSERT_EQ(kOk, Run(path, start, change, ops));
    ASSERT_TRUE(std::none_of(ops.begin(), ops.end(), [](const Op& op) { return op.kind == Op::kRename; }))
        << "not in place";
    EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, ReadFolderFiles(path), ops, change.kind, inPlace_, recovered));
    links_.clear();
  }
  refuseCopies_ = false;
}

// An append whose copy took its file's name leaves that name to the system's write-back, and
// the lock file says so: the next change that is on the disk when it returns, made by another
// process that owes no days of its own, puts the folder's names on the disk before its journal,
// so that a power failure never keeps that journal beside the files from before the append.
TEST_F(WriteOrderTest, AChangeAfterAnotherProcesssAppendThroughACopyPutsTheFoldersNamesOnTheDiskFirst) {
  TempDir dir;
  const FolderFiles start = MakeFolder(dir / "template");
  // The other process appends to A and ends without closing the folder: its days stay owed.
  arrange_ = [](const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
      FolderNumber f = 0;
      _exit(OpenFolder(path.c_str(), &f, 0) == kOk && Store(f, "A", EveryOtherDay(10, 1, 300), false) == kOk ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's append";
  };
  const Change reload{"reload B", Kind::kReload, [](FolderNumber f) { return Store(f, "B", EveryOtherDay(20, 5), true); }};
  std::vector<Op> ops;
  ASSERT_EQ(kOk, Run(dir / "f", start, reload, ops));
  auto first = [&ops](auto&& is) { return std::size_t(std::find_if(ops.begin(), ops.end(), is) - ops.begin()); };
  const std::size_t journalled = first([](const Op& op) { return op.kind == Op::kSync && op.name == "MSFL.LCK"; });
  ASSERT_LT(journalled, ops.size()) << "the reload's journal, synced";
  EXPECT_LT(first([](const Op& op) { return op.kind == Op::kSyncFolder; }), journalled);
}

// A power failure that tears the price file's records written in place (the journal on the disk):
// each of its sectors holds its old bytes or its new ones, which the next open tells from another
// program's change and undoes, leaving the folder as it was before. Where another program has
// since written one sector of them with bytes that are neither, the open keeps the file as that
// program left it, with the security's index records, and the security's next count says so.
TEST_F(WriteOrderTest, ATornWriteInPlaceIsUndoneAndASectorAnotherProgramWroteIsKept) {
  const std::uint32_t seed = TearSeed();
  std::mt19937 random(seed);
  TempDir dir;
  const std::string path = dir / "f", recovered = dir / "recovered";
  arrange_ = [](const std::string& at) {
    std::filesystem::remove(at + ".other");
    std::filesystem::create_hard_link(at + "/F1.DAT", at + ".other");
  };
  for (int round = 0; round < 4; ++round) {
    const int stored = 1 + int(random() % 1000);
    SCOPED_TRACE("MSFL_TEAR_SEED=" + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                 std::to_string(stored) + " bars");
    const std::string t = dir / ("template" + std::to_string(round));
    {
      const FolderNumber folder = OpenOk(t, kOpenCreate);
      WriteAll(AddOk(folder, "A"), EveryOtherDay(stored, 1, 100));
      ASSERT_EQ(kOk, CloseFolder(folder));
    }
    const FolderFiles start = ReadFolderFiles(t);
    const int count = 1 + int(random() % 1500), from = int(random() % 200);
    const Change change{"reload", Kind::kReload, [&](FolderNumber f) { return Store(f, "A", EveryOtherDay(count, 5, from), true); }};
    std::vector<Op> ops;
    ASSERT_EQ(kOk, Run(path, start, change, ops));
    // The price file's records, written once the journal is on the disk, torn.
    Disk disk(start);
    std::size_t at = 0;
    for (bool journalled = false; at < ops.size(); ++at) {
      const Op& op = ops[at];
      disk.Do(op);
      journalled = journalled || (op.kind == Op::kSync && op.name == "MSFL.LCK");
      if (journalled && op.kind == Op::kWrite && op.name == "F1.DAT" && op.bytes.size() > kSector) break;
    }
    ASSERT_LT(at, ops.size()) << "no records written in place after the journal";
    const Op& records = ops[at];
    std::vector<FolderFiles> torn;
    disk.EachPowerFailure([&](const FolderFiles& files) {
      if (files.at("F1.DAT") != start.at("F1.DAT") && JournalPending(files)) torn.push_back(files);
    }, TornWrites(kTears, &random, kTearings[std::size_t(round) % std::size(kTearings)]));
    ASSERT_FALSE(torn.empty());
    for (const FolderFiles& state : torn) {
      std::vector<std::string> problems;
      EXPECT_EQ("", Difference(start, Recovered(recovered, state, "torn", &problems)));
      EXPECT_EQ(std::vector<std::string>{}, problems);

      // Another program's sector among those the write reached or not.
      FolderFiles theirs = state;
      std::vector<std::uint8_t>& file = theirs.at("F1.DAT");
      const std::uint64_t end = std::min<std::uint64_t>(file.size(), records.at + records.bytes.size());
      const std::uint64_t sector = (records.at + random() % (end - records.at)) / kSector;
      const std::vector<std::uint8_t>& was = start.at("F1.DAT");
      for (std::uint64_t b = std::max(sector * kSector, records.at); b < std::min(end, (sector + 1) * kSector); ++b) {
        // Neither its old byte (zero where the file did not reach) nor its new one.
        const std::uint8_t old = b < was.size() ? was[b] : 0, fresh = records.bytes[b - records.at];
        file[b] = std::uint8_t(1);
        while (file[b] == old || file[b] == fresh) ++file[b];
      }
      PutFiles(recovered, theirs);
      const FolderNumber folder = OpenOk(recovered);
      std::uint16_t counted = 0;
      const SecurityHandle a = Find(folder, "A");
      ASSERT_EQ(kOk, LockSecurity(a, kLockRead));
      EXPECT_EQ(kUndoneInPart, CountRecords(a, &counted));
      EXPECT_EQ(kOk, UnlockSecurity(a));
      EXPECT_EQ(kOk, CloseFolder(folder));
      const FolderFiles kept = ReadFolderFiles(recovered);
      EXPECT_EQ(file, kept.at("F1.DAT"));
      EXPECT_EQ(theirs.at("MASTER"), kept.at("MASTER"));
      EXPECT_FALSE(JournalPending(kept));
      if (HasFailure()) return;
    }
  }
}

// Another program that knows nothing of the lock file writes a price file while a change to it
// fails: the undoing puts back only what still holds what the change left, so the other
// program's bars stay, and the index records beside them stay too (a security's price file and
// records go back together); the security's next count says so.
TEST_F(WriteOrderTest, AChangeThatFailsWhileAnotherProgramWritesItsPriceFileLeavesThatProgramsBars) {
  TempDir dir;
  const FolderFiles start = MakeFolder(dir / "template");
  const std::string path = dir / "f";
  int counted = kOk;
  const Change reload{"rewrite longer", Kind::kReload, [&counted](FolderNumber f) {
                        const int rc = Store(f, "A", EveryOtherDay(400, 5), true);
                        std::uint16_t count = 0;
                        EXPECT_EQ(kOk, LockSecurity(Find(f, "A"), kLockRead));
                        counted = CountRecords(Find(f, "A"), &count);
                        EXPECT_EQ(kOk, UnlockSecurity(Find(f, "A")));
                        return rc;
                      }};
  std::vector<Op> ops;
  ASSERT_EQ(kOk, Run(path, start, reload, ops));
  // The step that writes the first index record, once the price file has its new bars.
  int failAt = 0;
  for (const Op& op : ops) {
    if (op.name == "MASTER" && op.kind == Op::kWrite) break;
    failAt += op.name != "MSFL.LCK" && op.kind != Op::kCreate;
  }
  std::vector<std::uint8_t> theirs;
  meanwhile_ = [&] {
    theirs = ReadFile(path + "/F1.DAT");
    ASSERT_EQ(401u * 28, theirs.size());
    const std::vector<std::uint8_t> last(theirs.end() - 28, theirs.end());
    theirs.insert(theirs.end(), last.begin(), last.end());
    theirs[2] = std::uint8_t(402 & 0xFF);
    theirs[3] = std::uint8_t(402 >> 8);
    WriteFile(path + "/F1.DAT", theirs);
  };
  EXPECT_NE(kOk, Run(path, start, reload, ops, failAt));
  ASSERT_FALSE(theirs.empty()) << "the other program did not write";
  EXPECT_EQ(kUndoneInPart, counted);
  const FolderFiles files = ReadFolderFiles(path);
  EXPECT_EQ(theirs, files.at("F1.DAT"));
  EXPECT_EQ(start.at("MASTER"), files.at("MASTER"));
  EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(files));
  EXPECT_EQ((std::map<std::string, std::string>{}), DaysNotHeld(files));
}

// An index file that no copy can stand in for cannot have a security taken out from among its
// records, which would move up one by one (listing a security twice, or missing one, for a
// moment): that is refused before anything changes. The last one goes, its count falling first.
TEST_F(WriteOrderTest, AnIndexFileThatCannotBeReplacedLosesOnlyItsLastSecurity) {
  TempDir dir;
  const FolderFiles start = MakeFolder(dir / "template");
  arrange_ = [](const std::string& path) {
    std::filesystem::remove(path + ".other");
    std::filesystem::create_hard_link(path + "/MASTER", path + ".other");
  };
  std::vector<Op> ops;
  EXPECT_EQ(kIndexNotReplaceable,
            Run(dir / "f", start, {"delete the first", Kind::kDelete, [](FolderNumber f) { return DeleteSecurity(Find(f, "A"), kDeleteWithFile); }},
                ops));
  EXPECT_EQ("", Difference(start, ReadFolderFiles(dir / "f")));
  EXPECT_NE(std::string::npos, Text(kIndexNotReplaceable).find("only its last security can be deleted"));
  ExpectEveryStateReadable(start, {{"delete the last", Kind::kDelete, [](FolderNumber f) { return DeleteSecurity(Find(f, "I"), kDeleteWithFile); }}});
}

// An intraday security in XMASTER, whose records hold no times: the index goes by days, and
// its first day is never one before the price file's first bar.
TEST_F(WriteOrderTest, AnIntradaySecurityListedInXmasterKeepsItsDaysWithinItsBars) {
  TempDir dir;
  // The vendor's first XMASTER security made an empty intraday one, with one-minute bars of three days.
  CopySample("equis_b", dir / "template");
  {
    std::vector<std::uint8_t> x = ReadFile(dir / "template/XMASTER");
    std::uint8_t* record = x.data() + 150;
    ASSERT_EQ(256, record[65] | (record[66] << 8));
    record[62] = 'I';
    record[63] = 1;
    record[70] = 0xFF;
    WriteFile(dir / "template/XMASTER", x);
    std::vector<std::uint8_t> header(32, 0);
    header[2] = 1;
    WriteFile(dir / "template/F256.MWD", header);
    const FolderNumber folder = OpenOk(dir / "template");
    std::vector<PriceRec> bars;
    for (int day = 2; day <= 4; ++day)
      for (int m = 0; m < 10; ++m) bars.push_back(Bar(20200100 + day, 1000000 + m * 1000, 3));
    const SecurityHandle h = Find(folder, "AZM.L");
    ASSERT_EQ('I', Describe(h).periodicity);
    WriteAll(h, bars);
    EXPECT_EQ(kOk, CloseFolder(folder));
  }
  const FolderFiles start = ReadFolderFiles(dir / "template");
  auto bars = [](int firstDay, int firstMinute, int lastDay) {
    std::vector<PriceRec> out;
    for (int day = firstDay; day <= lastDay; ++day)
      for (int m = day == firstDay ? firstMinute : 0; m < 10; ++m) out.push_back(Bar(20200100 + day, 1000000 + m * 1000, 5));
    return out;
  };
  const std::vector<Change> changes = {
      {"take its first day away", Kind::kTrim, [](FolderNumber f) { return Remove(f, "AZM.L", {0, 0}, 10); }},
      {"reload it later at both ends", Kind::kReload, [bars](FolderNumber f) { return Store(f, "AZM.L", bars(3, 5, 6), true); }},
      {"reload it from later in its first day", Kind::kReload, [bars](FolderNumber f) { return Store(f, "AZM.L", bars(2, 5, 4), true); }},
  };
  ExpectEveryStateReadable(start, changes);
  ExpectEveryKillRolledBack(start, changes);
}

// An append writes its records and the count into the price file's new copy, and the
// system copies the records that stay; its one sync puts the copy on the disk before it
// takes the file's name. So does a history update that rewrites the last bar. The days that
// cover the bars added go into the index at the close, after two syncs for the whole run (the
// lock file, so that no journal of an append comes back, and the folder's names): once per
// folder and run, however many securities it appends to.
TEST_F(WriteOrderTest, AnAppendMakesOneSyncAndARunOfThemTwoMoreWhateverTheFilesHold) {
  TempDir dir;
  struct Cost {
    std::vector<std::string> synced, syncedAtClose;
    std::size_t written = 0, copied = 0;  // into the price file's copy
    std::size_t otherBytes = 0;           // written to the index and the journal
    bool datesAfterSyncs = true;          // the close writes the index only after its syncs
  };
  auto costOf = [&](const std::string& name, int records, const Change& change) {
    const std::string path = dir / name;
    const FolderNumber folder = OpenOk(path, kOpenCreate);
    for (const char* symbol : {"A", "B", "C"})
      WriteAll(AddOk(folder, symbol, 'D', 0, "A name longer than MASTER's sixteen bytes"), EveryOtherDay(records, 1));
    EXPECT_EQ(kOk, CloseFolder(folder));
    std::vector<Op> ops;
    std::size_t changeOps = 0;
    EXPECT_EQ(kOk, Run(path, ReadFolderFiles(path), change, ops, -1, false, nullptr, nullptr, &changeOps));
    Cost cost;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      if (op.kind == Op::kSync || op.kind == Op::kSyncFolder) (i < changeOps ? cost.synced : cost.syncedAtClose).push_back(op.name);
      if (i >= changeOps && IndexRecordSize(op.name) > 0) cost.datesAfterSyncs = cost.datesAfterSyncs && cost.syncedAtClose.size() == 2;
      if (op.name == "MSFL.NEW")
        (op.kind == Op::kCopy ? cost.copied : cost.written) += op.bytes.size();
      else
        cost.otherBytes += op.bytes.size();
    }
    return cost;
  };
  auto append = [](int records) {
    return Change{"append", Kind::kAppend,
                  [records](FolderNumber f) { return Store(f, "A", EveryOtherDay(100, 1, records), false); }};
  };
  const Cost small = costOf("small", 100, append(100)), large = costOf("large", 20000, append(20000));
  const std::vector<std::string> closing = {"MSFL.LCK", ""};
  EXPECT_EQ(std::vector<std::string>{"MSFL.NEW"}, small.synced) << "the copy, before it takes the file's name";
  EXPECT_EQ(closing, small.syncedAtClose);
  EXPECT_TRUE(small.datesAfterSyncs);
  // A history update's answer begins with the stored last bar, changed since: the same.
  const Cost update = costOf("update", 100, {"update", Kind::kUpdate, [](FolderNumber f) {
                                               return Store(f, "A", EveryOtherDay(101, 2, 99), false);
                                             }});
  EXPECT_EQ(std::vector<std::string>{"MSFL.NEW"}, update.synced);
  EXPECT_EQ(closing, update.syncedAtClose);
  const Cost run = costOf("run", 100, {"append to three securities", Kind::kAppend, [](FolderNumber f) {
                                         int rc = kOk;
                                         for (const char* symbol : {"A", "B", "C"})
                                           if (rc == kOk) rc = Store(f, symbol, EveryOtherDay(100, 1, 100), false);
                                         return rc;
                                       }});
  EXPECT_EQ(std::vector<std::string>(3, "MSFL.NEW"), run.synced);
  EXPECT_EQ(closing, run.syncedAtClose) << "once per folder and run";
  EXPECT_TRUE(run.datesAfterSyncs);
  EXPECT_EQ(small.synced, large.synced);
  EXPECT_EQ(100u * 28 + 28, small.written) << "the records and the header";
  EXPECT_EQ(small.written, large.written);
  EXPECT_EQ(100u * 28, small.copied) << "the records that stay, once";
  EXPECT_EQ(20000u * 28, large.copied);
  // The dates' bytes in the index differ by chance in how many of them change.
  EXPECT_NEAR(double(small.otherBytes), double(large.otherBytes), 16);
}

}  // namespace
}  // namespace msfl::test
