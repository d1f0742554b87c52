// Power failures in the middle of a history run's save to a price file that is a link (so
// changed in place), checked the way crash-consistency checkers check a program: every call
// that changes a file of the folder is recorded as the save makes it (recorded_calls.h); each
// state a power failure may leave is built from the record (power_cut.h), with any set of the
// calls not synced kept and their writes torn into pieces as each kind of checker cuts them:
// at 512-byte and 4 KiB bounds of the file, and at 512-byte and 4 KiB steps from each write's
// own start; a write's pieces kept in any number, from its start, or from its end; every way of
// keeping the pieces of the writes not synced while they are few (several writes into one block
// any of them). After the library's next open, each such state must be a folder whose security
// is as before the save or as after it: its count the records its file holds, the index's days
// among its bars, and no piece of the library's own taken for another program's change. A block
// that another program wrote (bytes that are neither the old ones nor the new) is kept, and the
// security's next count says so.
#include "recorded_calls.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string_view>

#include <zlib.h>

#include "history_updates.h"
#include "journal_image.h"
#include "plain_reader.h"
#include "power_cut.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

// The seed that draws the saves and the torn pieces: MSFL_TEAR_SEED, or a fixed one; printed.
std::uint32_t Seed() {
  const char* given = std::getenv("MSFL_TEAR_SEED");
  const std::uint32_t seed = given ? std::uint32_t(std::strtoul(given, nullptr, 10)) : 20100113;
  std::printf("saves and torn writes drawn with MSFL_TEAR_SEED=%u\n", seed);
  return seed;
}

// Bar i of a security: day i of a daily one; minute i % 60 of day i / 60 of an intraday one.
PriceRec BarAt(bool intraday, int i, float close) {
  if (!intraday) return Bar(updates::DateOf(10000 + i), 0, close);
  return Bar(updates::DateOf(10000 + i / 60), (100000 + i % 60 * 100) * 10, close);
}

std::vector<PriceRec> Bars(bool intraday, int from, int count, float close) {
  std::vector<PriceRec> bars;
  for (int i = from; i < from + count; ++i) bars.push_back(BarAt(intraday, i, close + float(i % 7)));
  return bars;
}

// One save of a history run's answer to a security of `stored` bars from bar `first` on.
struct Save {
  std::string what;
  bool intraday = false;
  bool symbolic = true;  // its price file a symbolic link, else one of two names of the file
  int first = 0, stored = 0;
  bool replacing = false;  // the answer starts before the first stored bar
  std::vector<PriceRec> written;
};

// Saves the answer as a history run does: under a write lock, the security synced and its
// stored bars counted; an answer that starts before them replaces every stored bar (they are
// removed and written again with it), any other is written from the stored last bar on; the
// writes flushed, the lock released.
int SaveAsAHistoryRun(FolderNumber folder, const Save& save) {
  SecurityInfo info{};
  info.size = sizeof info;
  if (const int rc = DescribeFirstSecurity(folder, &info); rc != kOk) return rc;
  const SecurityHandle h = info.handle;
  if (const int rc = LockSecurity(h, kLockWrite); rc != kOk) return rc;
  std::uint16_t stored = 0;
  int rc = SyncSecurity(h);
  if (rc == kOk) rc = CountRecords(h, &stored);
  if (rc == kOk && save.replacing) {
    const RecordKey from{0, 0};
    rc = RemoveRecords(h, &from, &stored, kFromKey);
    if (rc == kOk) rc = SyncSecurity(h);
  }
  for (const PriceRec& bar : save.written)
    if (rc == kOk) rc = WriteRecord(h, &bar, kReplaceOrInsert);
  WriteSummary summary{};
  summary.size = sizeof summary;
  summary.firstDate = save.written.front().date;
  summary.hasRecords = 1;
  if (rc == kOk) rc = FlushWrites(h, &summary);
  const int unlocked = UnlockSecurity(h);
  return rc != kOk ? rc : unlocked;
}

// The saves, drawn: an intraday security near the cap whose answer begins with its last bar
// again, changed; a daily one so; an answer that starts before the first stored bar (and may
// go on past the last); a security cleared and saved again with fewer bars, as a host does; bars
// after the last (the last one again, unchanged, as a run writes it).
std::vector<Save> DrawSaves(std::mt19937& random) {
  auto draw = [&random](int from, int to) { return from + int(random() % std::uint32_t(to - from + 1)); };
  std::vector<Save> saves;
  {
    Save s{"an intraday security near the cap: its last bar again, changed, and new ones", true, true, 0, 0, false, {}};
    s.first = 0;
    s.stored = draw(64000, 65300);
    const int more = draw(1, std::min(600, int(kMaxRecords) - s.stored));
    s.written = Bars(true, s.stored - 1, 1, 900);
    const auto added = Bars(true, s.stored, more, 2);
    s.written.insert(s.written.end(), added.begin(), added.end());
    saves.push_back(std::move(s));
  }
  for (const bool intraday : {false, true}) {
    Save s{std::string(intraday ? "an intraday" : "a daily") + " security: its last bar again, changed, and new ones",
           intraday, intraday, 0, 0, false, {}};
    s.first = draw(0, 100);
    s.stored = draw(1, 3000);
    s.written = Bars(intraday, s.first + s.stored - 1, 1, 900);
    const auto added = Bars(intraday, s.first + s.stored, draw(1, 400), 2);
    s.written.insert(s.written.end(), added.begin(), added.end());
    saves.push_back(std::move(s));
  }
  for (const bool intraday : {false, true}) {
    Save s{std::string("an answer that starts before the first stored bar of ") + (intraday ? "an intraday" : "a daily") +
               " security",
           intraday, !intraday, 0, 0, false, {}};
    s.stored = draw(1, 40);
    s.first = draw(1, 600);
    s.replacing = true;
    s.written = Bars(intraday, 0, s.first, 3);
    const auto kept = Bars(intraday, s.first, s.stored, 1), after = Bars(intraday, s.first + s.stored, draw(0, 50), 2);
    s.written.insert(s.written.end(), kept.begin(), kept.end());
    s.written.insert(s.written.end(), after.begin(), after.end());
    saves.push_back(std::move(s));
  }
  {
    Save s{"a cleared security saved again with fewer bars", false, true, 0, 0, true, {}};
    s.first = draw(0, 100);
    s.stored = draw(200, 3000);
    s.written = Bars(false, s.first + draw(0, 100), draw(1, s.stored - 150), 5);
    saves.push_back(std::move(s));
  }
  {
    Save s{"bars after the last", false, true, 0, 0, false, {}};
    s.first = draw(0, 100);
    s.stored = draw(1, 3000);
    s.written = Bars(false, s.first + s.stored - 1, draw(2, 400), 1);
    saves.push_back(std::move(s));
  }
  return saves;
}

std::uint64_t HashOf(const FolderFiles& files) {
  std::uint64_t h = 0;
  for (const auto& [name, bytes] : files) {
    h = h * 1000003 ^ std::hash<std::string>()(name);
    h = h * 1000003 ^ std::hash<std::string_view>()(
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return h;
}

// Each security's bars by symbol, as far as its count goes.
using BarsBySymbol = std::map<std::string, std::vector<PlainBar>>;
BarsBySymbol BarsOf(const FolderFiles& files) {
  BarsBySymbol bars;
  std::vector<std::string> ignored;
  for (const PlainSecurity& security : PlainSecurities(files, ignored))
    if (security.listedBy != "EMASTER") bars[security.symbol] = PlainBars(files, security, ignored, true);
  return bars;
}

// What a checker finds wrong in a folder the library's next open left: "" when nothing.
std::string Wrong(const BarsBySymbol& was, const BarsBySymbol& is, const FolderFiles& opened,
                  const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "; ";
  if (JournalPending(opened)) out += "the journal is still there; ";
  for (const std::string& p : PlainReaderProblems(opened)) out += p + "; ";
  for (const auto& [record, what] : DaysNotHeld(opened)) out += record + " " + what + "; ";
  for (const auto& [symbol, bars] : BarsOf(opened))
    if (bars != was.at(symbol) && bars != is.at(symbol))
      out += symbol + " counts " + std::to_string(bars.size()) + " bars, neither those before (" +
             std::to_string(was.at(symbol).size()) + ") nor those after (" + std::to_string(is.at(symbol).size()) + "); ";
  return out;
}

// What one tearing gave.
struct Tally {
  std::size_t states = 0, torn = 0, ahead = 0, wrong = 0, foreign = 0, foreignKept = 0;
  std::size_t undoing = 0, undoingWrong = 0;  // states of an undoing cut short
  std::vector<std::string> examples;

  void Add(const Tally& other) {
    states += other.states;
    torn += other.torn;
    ahead += other.ahead;
    wrong += other.wrong;
    foreign += other.foreign;
    foreignKept += other.foreignKept;
    undoing += other.undoing;
    undoingWrong += other.undoingWrong;
  }
  std::string Text() const {
    return std::to_string(states) + " states (" + std::to_string(torn) + " torn), " + std::to_string(ahead) +
           " with the index ahead before the open, " + std::to_string(wrong) + " wrong once opened; " +
           std::to_string(foreignKept) + " of " + std::to_string(foreign) + " blocks another program wrote kept; " +
           std::to_string(undoing) + " states of the undoing cut short, " + std::to_string(undoingWrong) +
           " wrong once opened again";
  }
};

class TornWriteTest : public LibraryTest {
 protected:
  TempDir dir_;
  // The bars of the save's securities before it and after it, and what is wrong with each
  // state checked (by HashOf the state).
  BarsBySymbol was_, is_;
  std::map<std::uint64_t, std::string> verdicts_;

  // The folder of the save's security before it, with its price file as it is in place.
  FolderFiles MakeFolder(const Save& save) {
    const std::string path = dir_ / "template";
    std::filesystem::remove_all(path);
    const FolderNumber folder = OpenOk(path, kOpenCreate);
    SecurityInfo info = NewInfo("S", "S name", save.intraday ? 'I' : 'D', save.intraday ? 1 : 0);
    EXPECT_EQ(kOk, AddSecurity(folder, &info, 0));
    WriteAll(info.handle, Bars(save.intraday, save.first, save.stored, 1));
    EXPECT_EQ(kOk, CloseFolder(folder));
    return ReadFolderFiles(path);
  }

  // Puts the files at `path`, the price file a link as the save says (its other name beside the
  // folder), and makes `r` record the folder's calls.
  void PutInPlace(const std::string& path, const FolderFiles& files, const Save& save, Recorder& r) {
    const std::string other = path + ".F1";
    PutFiles(path, files);
    std::filesystem::remove(other);
    r.folder = std::filesystem::canonical(path).string();
    if (save.symbolic) {
      std::filesystem::rename(path + "/F1.DAT", other);
      std::filesystem::create_symlink(other, path + "/F1.DAT");
      r.links = {{std::filesystem::canonical(other).string(), "F1.DAT"}};
    } else {
      std::filesystem::create_hard_link(path + "/F1.DAT", other);
    }
  }

  // Records what the save and the close after it do to the folder's files. Those files after
  // them in *after.
  std::vector<Op> Record(const Save& save, const FolderFiles& start, FolderFiles* after) {
    const std::string path = dir_ / "f";
    Recorder r;
    PutInPlace(path, start, save, r);
    const FolderNumber folder = OpenOk(path);
    recorder = &r;
    EXPECT_EQ(kOk, SaveAsAHistoryRun(folder, save));
    EXPECT_EQ(kOk, CloseFolder(folder));
    recorder = nullptr;
    *after = ReadFolderFiles(path);
    EXPECT_EQ(ReadFile(path + ".F1"), after->at("F1.DAT")) << "not changed in place";
    return std::move(r.ops);
  }

  // What is wrong with a state once the library opened it (see Wrong). A state that several
  // tearings give is opened once.
  std::string Opened(const FolderFiles& files) {
    const auto [verdict, added] = verdicts_.try_emplace(HashOf(files));
    if (added) {
      std::vector<std::string> problems;
      verdict->second = Wrong(was_, is_, Recovered(dir_ / "opened", files, "opened", &problems), problems);
    }
    return verdict->second;
  }

  // Every state a power failure leaves during the record with its writes torn as `tearing`
  // cuts them, opened by the library and checked; for a few torn ones with the save's journal,
  // one block of the price file's records written by another program as well, and the open's
  // undoing cut short by a power failure too.
  Tally Check(const Save& save, const FolderFiles& start, const std::vector<Op>& ops,
              const Tearing& tearing, std::mt19937& random) {
    PowerFailures how;
    how.tearing = tearing;
    how.tears = 4;
    how.random = &random;
    how.everyWay = 8;
    Tally tally;
    std::set<std::uint64_t> whole, seen;
    Disk disk(start);
    // The price file's largest write: its records.
    const Op* records = nullptr;
    for (const Op& op : ops)
      if (op.kind == Op::kWrite && op.name == "F1.DAT" && (!records || op.bytes.size() > records->bytes.size()))
        records = &op;
    std::size_t foreignTries = 0, undoings = 0;
    for (const Op& op : ops) {
      disk.Do(op);
      disk.EachPowerFailure([&whole](const FolderFiles& files) { whole.insert(HashOf(files)); });
      disk.EachPowerFailure([&](const FolderFiles& files) {
        if (!seen.insert(HashOf(files)).second) return;
        ++tally.states;
        const bool torn = !whole.count(HashOf(files));
        tally.torn += torn;
        // As a reader finds it before the library opens it: the index ahead of the bars counted?
        if (const auto ahead = DaysNotHeld(files); !ahead.empty()) {
          ++tally.ahead;
          if (tally.examples.size() < 3)
            tally.examples.push_back("before the open, " + ahead.begin()->first + " " + ahead.begin()->second);
        }
        const std::string wrong = Opened(files);
        if (!wrong.empty()) {
          ++tally.wrong;
          if (tally.examples.size() < 3) tally.examples.push_back((torn ? "torn: " : "whole: ") + wrong);
        }
        // The price file written, or written in part: the save's journal is whole on the disk.
        if (!JournalPending(files) || files.at("F1.DAT") == start.at("F1.DAT")) return;
        if (torn && records && foreignTries++ % 3 == 0 && tally.foreign < 4)
          CheckForeignBlock(start, files, *records, random, tally);
        if (undoings++ % 4 == 0 && undoings < 40) CheckUndoingCutShort(save, files, how, tally);
      }, how);
    }
    return tally;
  }

  // The library's next open of a torn state, its undoing cut short by a power failure at any
  // step and its writes torn the same way: the open after that leaves the folder as before the
  // save or as after it.
  void CheckUndoingCutShort(const Save& save, const FolderFiles& state, const PowerFailures& how, Tally& tally) {
    const std::string path = dir_ / "undone";
    Recorder r;
    PutInPlace(path, state, save, r);
    FolderNumber folder = 0;
    recorder = &r;
    const int rc = OpenFolder(path.c_str(), &folder, 0);
    if (rc == kOk) CloseFolder(folder);
    recorder = nullptr;
    ASSERT_EQ(kOk, rc);
    Disk disk(state);
    std::set<std::uint64_t> seen;
    for (const Op& op : r.ops) {
      disk.Do(op);
      disk.EachPowerFailure([&](const FolderFiles& files) {
        if (!seen.insert(HashOf(files)).second) return;
        ++tally.undoing;
        const std::string wrong = Opened(files);
        if (wrong.empty()) return;
        ++tally.undoingWrong;
        if (tally.examples.size() < 3) tally.examples.push_back("its undoing cut short: " + wrong);
      }, how);
    }
  }

  // Another program's bytes in one block of what the records' write spans: neither the old
  // bytes (zeros past where the file ended) nor the new ones. The open keeps the file so.
  void CheckForeignBlock(const FolderFiles& start, FolderFiles files, const Op& records, std::mt19937& random,
                         Tally& tally) {
    std::vector<std::uint8_t>& file = files.at("F1.DAT");
    const std::uint64_t end = std::min<std::uint64_t>(file.size(), records.at + records.bytes.size());
    if (end <= records.at) return;
    const std::uint64_t block = (records.at + random() % (end - records.at)) / kSector;
    const std::vector<std::uint8_t>& was = start.at("F1.DAT");
    for (std::uint64_t b = std::max(block * kSector, records.at); b < std::min(end, (block + 1) * kSector); ++b) {
      const std::uint8_t old = b < was.size() ? was[b] : 0, fresh = records.bytes[b - records.at];
      file[b] = 1;
      while (file[b] == old || file[b] == fresh) ++file[b];
    }
    ++tally.foreign;
    const std::string path = dir_ / "opened";
    PutFiles(path, files);
    FolderNumber folder = 0;
    ASSERT_EQ(kOk, OpenFolder(path.c_str(), &folder, 0));
    SecurityInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(kOk, DescribeFirstSecurity(folder, &info));
    std::uint16_t count = 0;
    ASSERT_EQ(kOk, LockSecurity(info.handle, kLockRead));
    const int counted = CountRecords(info.handle, &count);
    EXPECT_EQ(kOk, UnlockSecurity(info.handle));
    EXPECT_EQ(kOk, CloseFolder(folder));
    const FolderFiles kept = ReadFolderFiles(path);
    if (counted == kUndoneInPart && kept.at("F1.DAT") == file && !JournalPending(kept)) ++tally.foreignKept;
  }
};

// The saves of a history run to price files that are links, under every tearing a disk or a
// checker makes: the library's next open leaves each state as before the save or as after it,
// and keeps a block another program wrote.
TEST_F(TornWriteTest, EveryTornStateOfASaveInPlaceIsBeforeOrAfterOnceOpened) {
  const std::uint32_t seed = Seed();
  std::mt19937 random(seed);
  std::vector<Tally> total(std::size(kTearings));
  for (const Save& save : DrawSaves(random)) {
    SCOPED_TRACE(save.what + ", " + std::to_string(save.stored) + " bars stored, " +
                 std::to_string(save.written.size()) + " written, " + (save.symbolic ? "a symbolic link" : "two names") +
                 ", MSFL_TEAR_SEED=" + std::to_string(seed));
    const FolderFiles start = MakeFolder(save);
    FolderFiles end;
    const std::vector<Op> ops = Record(save, start, &end);
    ASSERT_FALSE(ops.empty());
    was_ = BarsOf(start);
    is_ = BarsOf(end);
    verdicts_.clear();
    ASSERT_NE(was_, is_) << "the save changed nothing";
    for (std::size_t t = 0; t < std::size(kTearings); ++t) {
      const Tally tally = Check(save, start, ops, kTearings[t], random);
      std::printf("%s; torn at %s: %s\n", save.what.c_str(), kTearings[t].Name().c_str(), tally.Text().c_str());
      EXPECT_EQ(0u, tally.ahead + tally.wrong + tally.undoingWrong) << "torn at " << kTearings[t].Name() << ": " << tally.examples.front();
      EXPECT_EQ(tally.foreign, tally.foreignKept) << "torn at " << kTearings[t].Name();
      total[t].Add(tally);
    }
  }
  for (std::size_t t = 0; t < std::size(kTearings); ++t) {
    std::printf("torn at %s, in all: %s\n", kTearings[t].Name().c_str(), total[t].Text().c_str());
    EXPECT_GT(total[t].torn, 0u) << "torn at " << kTearings[t].Name();
    EXPECT_GT(total[t].foreign, 0u) << "torn at " << kTearings[t].Name();
  }
}

// The journal a lock file holds, rewritten as the earlier version wrote it: each range's parts
// end at the file's blocks only (their checksums from `end`, the files as the change left them),
// and its header says so. Empty when the lock file holds no whole journal.
std::vector<std::uint8_t> AsTheEarlierVersionWroteIt(const std::vector<std::uint8_t>& lock, const FolderFiles& end,
                                                      const std::string& scratch) {
  WriteFile(scratch, lock);
  std::optional<std::vector<journal::FileUndo>> undo;
  {
    const io::File file = io::File::OpenReadOnly(scratch);
    std::uint64_t size = 0;
    undo = journal::Read(file, &size);
  }
  if (!undo) return {};
  for (journal::FileUndo& u : *undo) {
    for (journal::Range& r : u.ranges) {
      if (r.written == 0) continue;
      r.writeSteps = false;
      r.blockSums.clear();
      journal::ForEachPart(r.offset, r.written, r.offset + r.old.size(), false, [&](std::uint64_t from, std::uint64_t to) {
        r.blockSums.push_back(journal::Crc32(end.at(u.name).data() + from, std::size_t(to - from)));
      });
    }
  }
  std::filesystem::remove(scratch);
  const io::File file = io::File::OpenReadWrite(scratch, true);
  std::uint64_t size = 0;
  const bool synced = (lock[16] & 1) == 0;
  EXPECT_TRUE(journal::Write(file, *undo, synced, &size));
  std::vector<std::uint8_t> image(size);
  EXPECT_TRUE(file.ReadAt(0, image.data(), image.size()));
  // The header's flags: bit 1 says the parts end at their writes' own steps too.
  image[16] &= std::uint8_t(~2u);
  const auto crc = std::uint32_t(::crc32(0, image.data(), uInt(size - 4)));
  for (int i = 0; i < 4; ++i) image[size - 4 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
  return image;
}

// A journal the earlier version left (its ranges' parts at the file's blocks only) is read as it
// was written: after a power failure that tore the save's writes at the file's sectors, the open
// undoes it, and every security is as before the save or as after it.
TEST_F(TornWriteTest, AJournalOfTheEarlierVersionIsUndone) {
  const std::uint32_t seed = Seed();
  std::mt19937 random(seed);
  std::vector<Save> saves = DrawSaves(random);
  saves.resize(4);  // the last bar again, near the cap and not; an answer that starts before the first
  saves.erase(saves.begin() + 2);
  std::size_t rewritten = 0, differ = 0;
  for (const Save& save : saves) {
    SCOPED_TRACE(save.what + ", MSFL_TEAR_SEED=" + std::to_string(seed));
    const FolderFiles start = MakeFolder(save);
    FolderFiles end;
    const std::vector<Op> ops = Record(save, start, &end);
    const BarsBySymbol was = BarsOf(start), is = BarsOf(end);
    PowerFailures how;
    how.tears = 4;
    how.random = &random;
    Disk disk(start);
    std::set<std::uint64_t> seen;
    for (const Op& op : ops) {
      disk.Do(op);
      disk.EachPowerFailure([&](FolderFiles files) {
        if (!JournalPending(files) || !seen.insert(HashOf(files)).second) return;
        const std::vector<std::uint8_t> earlier = AsTheEarlierVersionWroteIt(files.at("MSFL.LCK"), end, dir_ / "scratch");
        if (earlier.empty()) return;
        ++rewritten;
        differ += earlier != files.at("MSFL.LCK");
        files.at("MSFL.LCK") = earlier;
        std::vector<std::string> problems;
        const std::string wrong = Wrong(was, is, Recovered(dir_ / "opened", files, "opened", &problems), problems);
        EXPECT_EQ("", wrong);
      }, how);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(rewritten, 0u);
  EXPECT_GT(differ, 0u) << "no journal of the earlier version differed from this one's";
}

}  // namespace
}  // namespace msfl::test
