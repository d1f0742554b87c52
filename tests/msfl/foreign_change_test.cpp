// A change cut short (its journal not yet cleared), then another program's change to the
// folder before this library opens it again: the undoing puts back only what still holds what
// the cut-short change left, and the other program's change survives; a security's price file
// and its index records go back together or not at all. The other program is this library
// working in a copy of the folder as the kill left it, without its lock file, or a program
// that rewrites an index record in place.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "mbf.h"
#include "plain_reader.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;

std::vector<PriceRec> Days(int first, int count, float close) {
  std::vector<PriceRec> bars;
  for (int d = first; d < first + count; ++d) bars.push_back(Bar(20200100 + (d - 1) / 28 * 100 + (d - 1) % 28 + 1, 0, close));
  return bars;
}

SecurityHandle Symbol(FolderNumber folder, const std::string& symbol) {
  for (SecurityHandle h : AllHandles(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    if (symbol == info.symbol) return h;
  }
  return 0;
}

// Gives the security in the index files' first records another symbol, in place, as a
// program that knows the format and nothing of this library would.
void Rename(const std::string& folder, const std::string& symbol) {
  for (const auto& [name, at, record] : {std::tuple{"MASTER", 36, 53}, std::tuple{"EMASTER", 11, 192}}) {
    std::vector<std::uint8_t> bytes = ReadFile(folder + "/" + name);
    std::uint8_t* field = bytes.data() + record + at;
    std::memset(field, name == std::string("MASTER") ? ' ' : 0, 14);
    std::memcpy(field, symbol.data(), symbol.size());
    WriteFile(folder + "/" + name, bytes);
  }
}

// Whether the lock file holds a journal, cleared or not: its length follows the mark.
bool JournalWritten(const std::vector<std::uint8_t>& lock) {
  return lock.size() >= 16 && std::any_of(lock.begin() + 8, lock.begin() + 16, [](std::uint8_t b) { return b != 0; });
}

struct Case {
  const char* what;
  std::function<void(FolderNumber)> ours;  // the change cut short just before its journal was cleared
  // The other program's, after the kill, in the folder at the path (opened there as the number).
  std::function<void(FolderNumber, const std::string&)> theirs;
  std::vector<std::string> listed;           // what MASTER lists afterwards: "<price file> <symbol>"
  std::map<std::string, std::size_t> bars;   // symbol -> bars afterwards
  // The security whose next count says that a change to its price file was undone only in part.
  std::string noted;
};

class ForeignChange : public LibraryTest {
 protected:
  // With `linked`, each price file has a second name outside the folder as our change runs,
  // so that it changes them in place.
  void Check(const Case& c, bool linked = false) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "f", other = dir / "other";
    FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A"), Days(1, 30, 1));
    WriteAll(AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes"), Days(1, 10, 2));
    ASSERT_EQ(kOk, CloseFolder(folder));
    if (linked) {
      for (const char* name : {"F1.DAT", "F2.DAT"}) fs::create_hard_link(path + "/" + name, dir / name);
    }

    folder = OpenOk(path);
    c.ours(folder);
    // The lock file keeps the journal with its first bytes cleared: putting them back stages a
    // kill just before the clearing (and before the close, which writes an append's days). An
    // append whose copy took its file's name wrote none: it is killed done.
    FolderFiles killed = ReadFolderFiles(path);
    std::vector<std::uint8_t> lock = killed.at("MSFL.LCK");
    if (JournalWritten(lock)) std::memcpy(lock.data(), "MSFLJNL2", 8);
    ASSERT_EQ(kOk, CloseFolder(folder));

    killed.erase("MSFL.LCK");
    PutFiles(other, killed);
    folder = OpenOk(other);
    c.theirs(folder, other);
    ASSERT_EQ(kOk, CloseFolder(folder));
    fs::remove(other + "/MSFL.LCK");
    fs::remove_all(path);
    fs::copy(other, path);
    WriteFile(path + "/MSFL.LCK", lock);
    const FolderFiles theirs = ReadFolderFiles(other);

    folder = OpenOk(path);
    const FolderFiles files = ReadFolderFiles(path);
    EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(files));
    EXPECT_EQ((std::map<std::string, std::string>{}), DaysNotHeld(files));
    EXPECT_EQ(c.listed, Listings(files)["MASTER"]);
    for (const auto& [symbol, count] : c.bars) {
      const SecurityHandle h = Symbol(folder, symbol);
      ASSERT_NE(0u, h) << symbol;
      ASSERT_EQ(kOk, LockSecurity(h, kLockRead));
      std::uint16_t counted = 0;
      EXPECT_EQ(symbol == c.noted ? kUndoneInPart : kOk, CountRecords(h, &counted)) << symbol;
      EXPECT_EQ(kOk, CountRecords(h, &counted)) << symbol << ": said once";
      EXPECT_EQ(count, counted) << symbol;
      ASSERT_EQ(kOk, UnlockSecurity(h));
    }
    EXPECT_NE(std::string::npos, Text(kUndoneInPart).find("another program changed"));
    ASSERT_EQ(kOk, CloseFolder(folder));
    EXPECT_EQ(0, ReadFile(path + "/MSFL.LCK")[0]) << "the journal is cleared";
    // What the other program wrote, where the cut-short change had not written.
    if (theirs.count("F3.DAT")) {
      EXPECT_EQ(theirs.at("F3.DAT"), ReadFile(path + "/F3.DAT"));
    }
  }
};

TEST_F(ForeignChange, WhatAnotherProgramChangedAfterAKillSurvivesTheUndoing) {
  const auto appendToA = [](FolderNumber f) {
    const SecurityHandle a = Symbol(f, "A");
    ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
    for (const PriceRec& r : Days(31, 5, 3)) ASSERT_EQ(kOk, WriteRecord(a, &r, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(a));
  };
  const auto appendToB = [](FolderNumber f) {
    const SecurityHandle b = Symbol(f, "B");
    ASSERT_EQ(kOk, LockSecurity(b, kLockWrite));
    for (const PriceRec& r : Days(11, 5, 3)) ASSERT_EQ(kOk, WriteRecord(b, &r, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(b));
  };
  const auto add = [](const std::string& symbol) {
    return [symbol](FolderNumber f, const std::string& = {}) {
      SecurityInfo info = NewInfo(symbol, symbol + " added", 'D', 0);
      ASSERT_EQ(kOk, AddSecurity(f, &info, 0));
    };
  };
  const auto reloadA = [](FolderNumber f) {
    const SecurityHandle a = Symbol(f, "A");
    ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
    std::uint16_t count = 0xFFFF;
    const RecordKey from{0, 0};
    ASSERT_EQ(kOk, RemoveRecords(a, &from, &count, kFromKey));
    for (const PriceRec& r : Days(1, 40, 5)) ASSERT_EQ(kOk, WriteRecord(a, &r, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(a));
  };
  const auto cutB = [](FolderNumber f) {
    const SecurityHandle b = Symbol(f, "B");
    ASSERT_EQ(kOk, LockSecurity(b, kLockWrite));
    std::uint16_t count = 0xFFFF;
    const RecordKey from{Days(8, 1, 2)[0].date, 0};
    ASSERT_EQ(kOk, RemoveRecords(b, &from, &count, kFromKey));
    ASSERT_EQ(3, count);
    ASSERT_EQ(kOk, UnlockSecurity(b));
  };
  // An append whose copy took its file's name needs no undoing: it stays, beside the other
  // program's change.
  const Case cases[] = {
      {"another program adds a security", appendToA, add("C"), {"F1.DAT A", "F2.DAT B", "F3.DAT C"},
       {{"A", 35}, {"B", 10}, {"C", 0}}, ""},
      {"another program appends to the same security", appendToA,
       [](FolderNumber f, const std::string&) {
         const SecurityHandle a = Symbol(f, "A");
         ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
         for (const PriceRec& r : Days(36, 2, 4)) ASSERT_EQ(kOk, WriteRecord(a, &r, kReplaceOrInsert));
         ASSERT_EQ(kOk, UnlockSecurity(a));
       },
       {"F1.DAT A", "F2.DAT B"}, {{"A", 37}, {"B", 10}}, ""},
      {"another program takes out the security before the changed one", appendToB,
       [](FolderNumber f, const std::string&) { ASSERT_EQ(kOk, DeleteSecurity(Symbol(f, "A"), kDeleteWithFile)); },
       {"F2.DAT B"}, {{"B", 15}}, ""},
      // B's index records, written in place, are found by their checksums where they moved up:
      // its bars go back with its days.
      {"another program takes out the security before one whose last bars went", cutB,
       [](FolderNumber f, const std::string&) { ASSERT_EQ(kOk, DeleteSecurity(Symbol(f, "A"), kDeleteWithFile)); },
       {"F2.DAT B"}, {{"B", 10}}, "B"},
      // The reload's days stand in the renamed records: its bars stay beside them.
      {"another program renames the security a reload rewrote", reloadA,
       [](FolderNumber, const std::string& folder) { Rename(folder, "Z"); }, {"F1.DAT Z", "F2.DAT B"},
       {{"Z", 40}, {"B", 10}}, "Z"},
      {"another program adds a security after one this library was adding", add("C"), add("D"),
       {"F1.DAT A", "F2.DAT B", "F3.DAT C", "F4.DAT D"}, {{"A", 30}, {"B", 10}, {"C", 0}, {"D", 0}}, "C"},
      {"another program gives a security taken out here its file number",
       [](FolderNumber f) { ASSERT_EQ(kOk, DeleteSecurity(Symbol(f, "B"), kDeleteWithFile)); }, add("D"),
       {"F1.DAT A", "F2.DAT D"}, {{"A", 30}, {"D", 0}}, "D"},
  };
  for (const Case& c : cases) Check(c);

  // The same appends in place, journalled: undone where the other program left their files.
  const Case inPlace[] = {
      {"another program adds a security", appendToA, add("C"), {"F1.DAT A", "F2.DAT B", "F3.DAT C"},
       {{"A", 30}, {"B", 10}, {"C", 0}}, ""},
      {"another program appends to the same security", appendToA, cases[1].theirs, {"F1.DAT A", "F2.DAT B"},
       {{"A", 37}, {"B", 10}}, "A"},
      {"another program takes out the security before the changed one", appendToB, cases[2].theirs, {"F2.DAT B"},
       {{"B", 10}}, ""},
  };
  for (const Case& c : inPlace) Check(c, true);
}

// Another program that writes the price file alone (not its index records) after a change
// cut short: the price file stays as it left it, and so do the index records as the change
// left them, since a security's price file and records go back together or not at all (an
// append's days, which wait for the close, are still those before). An append whose copy
// took its file's name is not undone at all.
TEST_F(ForeignChange, APriceFileAnotherProgramWroteAloneKeepsItsBarsAndTheRecordsBesideThem) {
  struct Cut {
    const char* what;
    std::vector<PriceRec> bars;
    bool reload;
  };
  for (const Cut& cut : {Cut{"an append", Days(31, 5, 3), false}, Cut{"a reload to more bars", Days(1, 35, 3), true}}) {
    SCOPED_TRACE(cut.what);
    TempDir dir;
    const std::string path = dir / "f";
    FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A"), Days(1, 30, 1));
    ASSERT_EQ(kOk, CloseFolder(folder));
    folder = OpenOk(path);
    const SecurityHandle a = Symbol(folder, "A");
    ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
    std::uint16_t count = 0xFFFF;
    const RecordKey from{0, 0};
    if (cut.reload) {
      ASSERT_EQ(kOk, RemoveRecords(a, &from, &count, kFromKey));
    }
    for (const PriceRec& r : cut.bars) ASSERT_EQ(kOk, WriteRecord(a, &r, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(a));
    FolderFiles killed = ReadFolderFiles(path);
    const bool journalled = JournalWritten(killed.at("MSFL.LCK"));
    EXPECT_EQ(cut.reload, journalled) << "an append whose copy took its file's name needs no undoing";
    if (journalled) std::memcpy(killed.at("MSFL.LCK").data(), "MSFLJNL2", 8);
    ASSERT_EQ(kOk, CloseFolder(folder));
    // Two more records, copies of the last with later days, and the count that covers them.
    std::vector<std::uint8_t>& data = killed.at("F1.DAT");
    for (const PriceRec& bar : Days(36, 2, 4)) {
      std::vector<std::uint8_t> record(data.end() - 28, data.end());
      mbf::Store(*mbf::FromFloat(float(bar.date - 19000000)), record.data());
      data.insert(data.end(), record.begin(), record.end());
    }
    data[2] = std::uint8_t(data.size() / 28);
    PutFiles(path, killed);

    folder = OpenOk(path);
    EXPECT_EQ(data, ReadFile(path + "/F1.DAT"));
    EXPECT_EQ(killed.at("MASTER"), ReadFile(path + "/MASTER")) << "the days as the change left them";
    EXPECT_EQ(killed.at("EMASTER"), ReadFile(path + "/EMASTER"));
    const FolderFiles files = ReadFolderFiles(path);
    EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(files));
    EXPECT_EQ((std::map<std::string, std::string>{}), DaysNotHeld(files));
    ASSERT_EQ(kOk, LockSecurity(Symbol(folder, "A"), kLockRead));
    EXPECT_EQ(journalled ? kUndoneInPart : kOk, CountRecords(Symbol(folder, "A"), &count));
    EXPECT_EQ(cut.bars.size() + (cut.reload ? 2 : 32), count);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

}  // namespace
}  // namespace msfl::test
