// A history update killed at random moments, and at each call that changes or syncs a
// file. A child process updates every security of a folder again and again, as a history
// run saves its answers (history_updates.h), and is killed with SIGKILL; straight after
// each kill, before anything could repair the folder, a reader that knows the format and
// nothing of this library's journal (plain_reader.h) reads it. Every security must be
// whole, as before or as after its update: its price file's count matches its length,
// its bars are exactly those of one generation, and its index records give that
// generation's first and last days, or those of a generation before it when only appends
// came since (their days wait for the writer's close), or (for the one security being saved)
// those of the generation before or after it (or, for a reload that moves on to later days,
// the days both generations hold), and then only days its price file holds. The folder is a
// vendor's: its index gives every security days up to ten years after its bars, which an
// update leaves as they are until the price file has changed and its days are written.
//
// The folder is on the disk, where a sync lasts long enough for kills to land in it.
// MSFL_KILLS=<n> runs n kills instead of the usual number.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "helper_process.h"
#include "history_updates.h"
#include "plain_reader.h"
#include "test_folder.h"
#include "vendor_folder.h"

namespace msfl::test {
namespace {

constexpr int kSecurities = 300;  // 255 in MASTER and EMASTER, the rest in XMASTER
constexpr int kUsualKills = 120;

int Kills() {
  const char* wanted = std::getenv("MSFL_KILLS");
  return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : kUsualKills;
}

std::vector<PlainBar> BarsOf(int security, const updates::Span& span) {
  std::vector<PlainBar> bars;
  for (int day = span.first; day <= span.last; ++day)
    bars.push_back({updates::DateOf(day), updates::Close(security, span, day)});
  return bars;
}

unsigned FileNumber(const std::string& file) { return unsigned(std::atoi(file.c_str() + 1)); }

// Whether the folder's lock file holds the journal of a change that was not through.
bool ChangeCutShort(const std::string& folder) {
  const std::vector<std::uint8_t> lock = ReadFile(folder + "/MSFL.LCK");
  return lock.size() >= 8 && std::string(lock.begin(), lock.begin() + 8) == "MSFLJNL2";
}

// What the reader found of one security.
struct Found {
  int generation = -1;  // of its price file's bars
  bool inStep = true;   // its index records give that generation's days (or the vendor's, before any update)
};

using Dates = std::map<std::string, std::pair<std::int32_t, std::int32_t>>;  // RecordDates

class KilledUpdate : public LibraryTest {
 protected:
  // The vendor's sample folder (MASTER, EMASTER and XMASTER) with securities added up to
  // `securities`, each holding generation 0, its index running ahead of its bars. Made in
  // memory, then copied to `path`. The days the vendor's index gives go into vendorDates_.
  void MakeFolder(const std::string& path, int securities = kSecurities) {
    securities_ = securities;
    TempDir memory;
    CopySample("equis_b", memory / "f");
    const FolderNumber folder = OpenOk(memory / "f");
    for (int k = int(Handles(folder).size()); k < securities; ++k) AddOk(folder, "U" + std::to_string(k));
    const std::vector<SecurityHandle> handles = Handles(folder);
    ASSERT_EQ(std::size_t(securities), handles.size());
    for (int s = 0; s < securities; ++s) {
      const SecurityHandle h = handles[std::size_t(s)];
      ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
      std::uint16_t count = 0xFFFF;
      const RecordKey from{0, 0};
      ASSERT_EQ(kOk, RemoveRecords(h, &from, &count, kFromKey));
      ASSERT_EQ(kOk, UnlockSecurity(h));
      std::vector<PriceRec> bars;
      const updates::Span span = updates::Start(s);
      for (int day = span.first; day <= span.last; ++day) {
        PriceRec r{};
        r.date = updates::DateOf(day);
        r.open = r.high = r.low = r.close = updates::Close(s, span, day);
        r.volume = 1;
        bars.push_back(r);
      }
      WriteAll(h, bars);
    }
    ASSERT_EQ(kOk, CloseFolder(folder));
    PushLastDaysOn(memory / "f");
    vendorDates_ = RecordDates(ReadFolderFiles(memory / "f"));
    std::filesystem::copy(memory / "f", path);
  }

  // Reads the folder as it is now: what is wrong with it, and what each security holds. A
  // security another program added ("OTHER") is to be listed and readable; it holds no generation.
  std::vector<std::string> Read(const std::string& path, std::vector<Found>& found) const {
    const FolderFiles files = ReadFolderFiles(path);
    std::vector<std::string> problems;
    std::map<unsigned, std::vector<PlainSecurity>> byFile;  // file-number order, the writer's
    for (const PlainSecurity& security : PlainSecurities(files, problems))
      if (security.symbol != "OTHER") byFile[FileNumber(security.file)].push_back(security);
    if (byFile.size() != std::size_t(securities_))
      problems.push_back("the index lists " + std::to_string(byFile.size()) + " securities");
    found.assign(byFile.size(), Found{});
    int s = 0;
    for (const auto& [number, listed] : byFile) {
      Found& f = found[std::size_t(s)];
      const std::string& file = listed.front().file;
      const std::vector<PlainBar> bars = PlainBars(files, listed.front(), problems);
      const int g = bars.empty() ? -1 : updates::GenerationOf(bars.back().close);
      if (g < 0 || g > 1000000 || bars != BarsOf(s, updates::At(s, g))) {
        problems.push_back(file + " holds " + std::to_string(bars.size()) + " bars of no one generation");
        ++s;
        continue;
      }
      f.generation = g;
      auto days = [s](int generation) {
        if (generation < 0) return std::pair{-1, -1};
        const updates::Span span = updates::At(s, generation);
        return std::pair{updates::DateOf(span.first), updates::DateOf(span.last)};
      };
      auto held = [&bars](std::int32_t date) {
        return std::find_if(bars.begin(), bars.end(), [date](const PlainBar& bar) { return bar.date == date; }) !=
               bars.end();
      };
      const auto vendor = [&](const std::string& listedBy) {
        const auto it = vendorDates_.find(listedBy + " " + file);
        return it == vendorDates_.end() ? std::pair{-1, -1} : it->second;
      };
      // Whether the index may give these days to bars of generation h once its change is through:
      // their own, or those before appends (whose days wait for the writer's close), back to the
      // vendor's (which stay until the price file has changed and its days are written).
      auto settled = [&](int h, const std::pair<std::int32_t, std::int32_t>& given, const std::string& listedBy,
                         bool* vendorDays) {
        for (int earlier = h; earlier >= 0; --earlier) {
          if (given == days(earlier)) return true;
          if (earlier == 0) {
            *vendorDays = given == vendor(listedBy);
            return *vendorDays;
          }
          if (updates::KindOf(s, earlier) != updates::Kind::kAppend) return false;
        }
        return false;
      };
      for (const PlainSecurity& record : listed) {
        const std::pair given{record.firstDate, record.lastDate};
        bool vendorDays = false;
        if (settled(g, given, record.listedBy, &vendorDays)) continue;
        f.inStep = false;
        const std::string what = record.listedBy + " gives " + file + " " + std::to_string(given.first) + " to " +
                                 std::to_string(given.second) + " beside its bars of generation " + std::to_string(g);
        // A reload that moves on to later days goes through the days both generations hold.
        auto narrowed = [&](int other) {
          const auto a = days(g), b = days(other);
          return other >= 0 && updates::KindOf(s, std::max(g, other)) == updates::Kind::kShift &&
                 given == std::pair{std::max(a.first, b.first), std::min(a.second, b.second)};
        };
        // The security being saved: the days before its save, after it, or those both generations hold.
        const bool next = settled(g - 1, given, record.listedBy, &vendorDays) || given == days(g + 1) ||
                          narrowed(g - 1) || narrowed(g + 1);
        if (!next) {
          problems.push_back(what + ": that of no generation next to it");
          continue;
        }
        if (!vendorDays && (!held(given.first) || !held(given.second)))
          problems.push_back(what + ": days its price file does not hold");
      }
      ++s;
    }
    int outOfStep = 0;
    for (const Found& f : found) outOfStep += f.inStep ? 0 : 1;
    if (outOfStep > 1) problems.push_back(std::to_string(outOfStep) + " securities' index records are out of step");
    for (const PlainSecurity& security : PlainSecurities(files, problems))
      if (security.symbol == "OTHER") PlainBars(files, security, problems);
    return problems;
  }

  int securities_ = kSecurities;
  Dates vendorDates_;
};

TEST_F(KilledUpdate, EachSecurityIsWholeBeforeOrAfterItsUpdateAtEveryKill) {
  TempDir dir(TempDir::kDisk);
  const std::string path = dir / "f";
  MakeFolder(path);
  if (HasFatalFailure()) return;
  std::vector<Found> found;
  ASSERT_EQ(std::vector<std::string>{}, Read(path, found));
  std::vector<int> before(kSecurities, 0);
  for (const Found& f : found) ASSERT_EQ(0, f.generation);

  const int kills = Kills();
  std::mt19937 random(38);
  int start = 0, cutShort = 0, updated = 0;
  // Where the kills fall, from the writer's start on; widened while the writers get
  // nothing written, as on a loaded machine their start alone can take longer.
  std::uint32_t windowUs = 100000;
  int barren = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const int updatedBefore = updated;
    {
      // The moment falls anywhere: in the writer's start, its opening of the folder
      // (which rolls back the change the last one left), and its updates.
      Helper writer({"update", path, std::to_string(start)});
      usleep(useconds_t(random() % windowUs));
      writer.Kill();
      const int status = writer.Wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: exit status " << WEXITSTATUS(status);
    }
    cutShort += ChangeCutShort(path) ? 1 : 0;
    ASSERT_EQ(std::vector<std::string>{}, Read(path, found)) << "after kill " << kill;
    // An update that was through stays; only the one cut short goes back, when the next
    // writer opens the folder and rolls it back.
    int back = 0;
    for (int s = 0; s < kSecurities; ++s) {
      const int now = found[std::size_t(s)].generation, was = before[std::size_t(s)];
      if (now < was) {
        ++back;
        EXPECT_EQ(was - 1, now) << "security " << s << " after kill " << kill;
      }
      updated += std::max(0, now - was);
    }
    EXPECT_LE(back, 1) << "after kill " << kill;
    // The next writer goes on from the last security this one changed.
    for (int k = 0; k < kSecurities; ++k) {
      const int s = (start + k) % kSecurities;
      if (found[std::size_t(s)].generation != before[std::size_t(s)]) start = s;
    }
    for (int s = 0; s < kSecurities; ++s) before[std::size_t(s)] = found[std::size_t(s)].generation;
    barren = updated > updatedBefore ? 0 : barren + 1;
    if (barren == 8 && windowUs < 3200000) {
      windowUs *= 2;
      barren = 0;
    }
  }
  std::printf("%d kills, %d of them in the middle of a change; %d updates written (kills within %u ms of a start)\n",
              kills, cutShort, updated, windowUs / 1000);
  EXPECT_GT(updated, 0) << "the writers got updates written";
  EXPECT_GT(cutShort, 0) << "no kill landed in a change";

  // The library rolls back the change the last kill cut short, and the folder is sound.
  FolderNumber folder = 0;
  ASSERT_EQ(kOk, OpenFolder(path.c_str(), &folder, 0));
  ASSERT_EQ(std::vector<std::string>{}, Read(path, found));
  for (int s = 0; s < kSecurities; ++s) {
    EXPECT_TRUE(found[std::size_t(s)].inStep) << "security " << s;
    EXPECT_GE(found[std::size_t(s)].generation, before[std::size_t(s)] - 1) << "security " << s;
  }
  EXPECT_EQ(kOk, CloseFolder(folder));
}

// Securities taken out and added again (with their first bars), killed at random moments. Straight
// after each kill, every index file lists each of the folder's symbols once but for the one the
// writer was working on (listed once or not at all), and a reader finds each listed price file
// whole; the next open rolls the change back and the folder lists every symbol again.
TEST_F(KilledUpdate, EachIndexFileListsEverySecurityOnceAtEveryKillOfATakingOut) {
  TempDir dir(TempDir::kDisk);
  const std::string path = dir / "f";
  MakeFolder(path);
  if (HasFatalFailure()) return;
  std::map<std::string, std::string> indexOf;  // symbol -> the index file that lists it (MASTER or XMASTER)
  {
    std::vector<std::string> problems;
    for (const PlainSecurity& security : PlainSecurities(ReadFolderFiles(path), problems))
      if (security.listedBy != "EMASTER") indexOf[security.symbol] = security.listedBy;
    ASSERT_EQ(std::vector<std::string>{}, problems);
    ASSERT_EQ(std::size_t(kSecurities), indexOf.size());
  }
  // What is wrong with the folder as it is now, the writer having been at `busy`.
  auto check = [&](const std::string& busy) {
    const FolderFiles files = ReadFolderFiles(path);
    std::vector<std::string> problems = PlainReaderProblems(files);
    std::map<std::string, std::map<std::string, int>> listed;  // index file -> symbol -> times
    std::vector<std::string> ignored;
    for (const PlainSecurity& security : PlainSecurities(files, ignored)) ++listed[security.listedBy][security.symbol];
    for (const auto& [symbol, index] : indexOf) {
      for (const std::string& file : {index, std::string(index == "MASTER" ? "EMASTER" : "")}) {
        if (file.empty()) continue;
        const int times = listed[file][symbol];
        if (times != 1 && !(symbol == busy && times == 0))
          problems.push_back(file + " lists " + symbol + " " + std::to_string(times) + " times");
      }
    }
    for (const auto& [file, symbols] : listed)
      for (const auto& [symbol, times] : symbols)
        if (!indexOf.count(symbol)) problems.push_back(file + " lists " + symbol + ", which was never there");
    return problems;
  };

  const int kills = Kills();
  std::mt19937 random(39);
  int done = 0, cutShort = 0;
  std::string busy = "-";
  for (int kill = 0; kill < kills; ++kill) {
    {
      // The moment falls in the writer's work, however long its start takes on a loaded machine.
      Helper writer({"recycle", path, std::to_string(done), busy});
      std::string line = writer.ReadLine();
      usleep(useconds_t(random() % 60000));
      writer.Kill();
      for (; !line.empty(); line = writer.ReadLine(0)) {
        if (line.rfind("take ", 0) == 0) busy = line.substr(5);
        if (line.rfind("done ", 0) == 0) ++done;
      }
      const int status = writer.Wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: exit status " << WEXITSTATUS(status);
    }
    cutShort += ChangeCutShort(path) ? 1 : 0;
    ASSERT_EQ(std::vector<std::string>{}, check(busy)) << "after kill " << kill << ", taking out " << busy;
  }
  std::printf("%d kills, %d of them in the middle of a change; %d securities taken out and added again\n", kills,
              cutShort, done);
  EXPECT_GT(done, 0) << "the writers got securities taken out and added";
  EXPECT_GT(cutShort, 0) << "no kill landed in a change";

  // The next open rolls back the change the last kill cut short, and leaves no price file that
  // no index lists (one would keep its number from the next security added).
  FolderNumber folder = 0;
  ASSERT_EQ(kOk, OpenFolder(path.c_str(), &folder, 0));
  EXPECT_EQ(kOk, CloseFolder(folder));
  EXPECT_FALSE(ChangeCutShort(path));
  EXPECT_EQ(std::vector<std::string>{}, check(busy));
  const FolderFiles files = ReadFolderFiles(path);
  std::vector<std::string> ignored;
  std::set<std::string> listed;
  for (const PlainSecurity& security : PlainSecurities(files, ignored)) listed.insert(security.file);
  for (const auto& [name, bytes] : files) {
    const bool priceFile = name.size() > 5 && name[0] == 'F' && (name.ends_with(".DAT") || name.ends_with(".MWD"));
    EXPECT_TRUE(!priceFile || listed.count(name)) << name << " is listed by no index";
  }
}

// The writer killed at each of its calls that change or sync a file, in an update of each kind
// (appending, putting bars before the first, a reload to fewer days, a reload to later days):
// the reader finds the folder as before or after the update. Then another program that knows
// nothing of this library's journal adds a security, and the next writer's start rolls back the
// update cut short and goes on: the other program's security stays, and the folder is sound.
TEST_F(KilledUpdate, EachFileCallOfAnUpdateKilledLeavesItBeforeOrAfterAndAnotherProgramsChangeStays) {
  constexpr int kFew = 13;  // securities 0 to 12 hold an update of each kind
  TempDir dir;
  const std::string made = dir / "made", path = dir / "f", other = dir / "other";
  MakeFolder(made, kFew);
  if (HasFatalFailure()) return;
  auto runWriter = [&path](int security, long killAt) {
    const std::string at = std::to_string(killAt);
    ::setenv("MSFL_KILL_AT", at.c_str(), 1);
    Helper writer({"update-one", path, std::to_string(security)});
    ::unsetenv("MSFL_KILL_AT");
    return writer.Wait();
  };
  int killed = 0;
  for (const updates::Kind kind :
       {updates::Kind::kAppend, updates::Kind::kPrepend, updates::Kind::kReload, updates::Kind::kShift}) {
    int s = 0;
    while (s < kFew && updates::KindOf(s, 1) != kind) ++s;
    ASSERT_LT(s, kFew) << "a security of each kind of update";
    for (long at = 1;; ++at) {
      const std::string when = "security " + std::to_string(s) + " killed at file call " + std::to_string(at);
      std::filesystem::remove_all(path);
      std::filesystem::copy(made, path);
      const int status = runWriter(s, at);
      if (WIFEXITED(status)) {
        ASSERT_EQ(0, WEXITSTATUS(status)) << when;
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status)) << when;
      ++killed;
      std::vector<Found> found;
      ASSERT_EQ(std::vector<std::string>{}, Read(path, found)) << when;
      EXPECT_LE(found[std::size_t(s)].generation, 1) << when;

      // Another program adds a security (this library in a copy without the lock file, so
      // that it rolls nothing back): its index files and the new price file replace these.
      std::filesystem::remove_all(other);
      std::filesystem::copy(path, other);
      std::filesystem::remove(other + "/MSFL.LCK");
      {
        const FolderNumber folder = OpenOk(other);
        SecurityInfo info = NewInfo("OTHER", "Another program's security", 'D', 0);
        ASSERT_EQ(kOk, AddSecurity(folder, &info, 0)) << when;
        ASSERT_EQ(kOk, CloseFolder(folder));
      }
      for (const auto& entry : std::filesystem::directory_iterator(other))
        if (entry.path().filename() != "MSFL.LCK")
          std::filesystem::copy_file(entry.path(), path + "/" + entry.path().filename().string(),
                                     std::filesystem::copy_options::overwrite_existing);
      ASSERT_EQ(0, WEXITSTATUS(runWriter(s, 0))) << when << ": the next start";
      ASSERT_EQ(std::vector<std::string>{}, Read(path, found)) << when << ", then started again";
      EXPECT_EQ(1u, Listings(ReadFolderFiles(path))["MASTER"].size() + Listings(ReadFolderFiles(path))["XMASTER"].size() -
                        std::size_t(kFew))
          << when << ": the other program's security stays";
    }
  }
  std::printf("%d kills at file calls\n", killed);
  EXPECT_GT(killed, 20);
}

}  // namespace
}  // namespace msfl::test
