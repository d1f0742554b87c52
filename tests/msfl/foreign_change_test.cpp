// A change cut short (its journal not yet cleared), then another program's change to the
// folder before this library opens it again: the undoing puts back only what still holds what
// the cut-short change left, and the other program's change survives. The other program is
// this library working in a copy of the folder as the kill left it, without its lock file.
#include <filesystem>
#include <functional>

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

struct Case {
  const char* what;
  std::function<void(FolderNumber)> ours;    // the change cut short just before its journal was cleared
  std::function<void(FolderNumber)> theirs;  // the other program's, after the kill
  std::vector<std::string> listed;           // what MASTER lists afterwards: "<price file> <symbol>"
  std::map<std::string, std::size_t> bars;   // symbol -> bars afterwards
  // The security whose next count says that a change to its price file was undone only in part.
  std::string noted;
};

class ForeignChange : public LibraryTest {
 protected:
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "f", other = dir / "other";
    FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A"), Days(1, 30, 1));
    WriteAll(AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes"), Days(1, 10, 2));
    ASSERT_EQ(kOk, CloseFolder(folder));

    folder = OpenOk(path);
    c.ours(folder);
    ASSERT_EQ(kOk, CloseFolder(folder));
    // The lock file keeps the journal with its first bytes cleared: putting them back stages a
    // kill just before the clearing.
    std::vector<std::uint8_t> lock = ReadFile(path + "/MSFL.LCK");
    std::memcpy(lock.data(), "MSFLJNL2", 8);

    fs::copy(path, other);
    fs::remove(other + "/MSFL.LCK");
    folder = OpenOk(other);
    c.theirs(folder);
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
    return [symbol](FolderNumber f) {
      SecurityInfo info = NewInfo(symbol, symbol + " added", 'D', 0);
      ASSERT_EQ(kOk, AddSecurity(f, &info, 0));
    };
  };
  const Case cases[] = {
      {"another program adds a security", appendToA, add("C"), {"F1.DAT A", "F2.DAT B", "F3.DAT C"},
       {{"A", 30}, {"B", 10}, {"C", 0}}, "A"},
      {"another program appends to the same security", appendToA,
       [](FolderNumber f) {
         const SecurityHandle a = Symbol(f, "A");
         ASSERT_EQ(kOk, LockSecurity(a, kLockWrite));
         for (const PriceRec& r : Days(36, 2, 4)) ASSERT_EQ(kOk, WriteRecord(a, &r, kReplaceOrInsert));
         ASSERT_EQ(kOk, UnlockSecurity(a));
       },
       {"F1.DAT A", "F2.DAT B"}, {{"A", 37}, {"B", 10}}, "A"},
      {"another program takes out the security before the changed one", appendToB,
       [](FolderNumber f) { ASSERT_EQ(kOk, DeleteSecurity(Symbol(f, "A"), kDeleteWithFile)); }, {"F2.DAT B"},
       {{"B", 10}}, "B"},
      {"another program adds a security after one this library was adding", add("C"), add("D"),
       {"F1.DAT A", "F2.DAT B", "F3.DAT C", "F4.DAT D"}, {{"A", 30}, {"B", 10}, {"C", 0}, {"D", 0}}, "C"},
      {"another program gives a security taken out here its file number",
       [](FolderNumber f) { ASSERT_EQ(kOk, DeleteSecurity(Symbol(f, "B"), kDeleteWithFile)); }, add("D"),
       {"F1.DAT A", "F2.DAT D"}, {{"A", 30}, {"D", 0}}, "D"},
  };
  for (const Case& c : cases) Check(c);
}

// Another program that writes the price file alone (not its index records): the price file
// stays as it left it, and the index records go back to the days they gave, which it holds.
TEST_F(ForeignChange, APriceFileAnotherProgramWroteAloneKeepsItsBarsAndTheIndexItsDays) {
  TempDir dir;
  const std::string path = dir / "f";
  FolderNumber folder = OpenOk(path, kOpenCreate);
  WriteAll(AddOk(folder, "A"), Days(1, 30, 1));
  ASSERT_EQ(kOk, CloseFolder(folder));
  const std::vector<std::uint8_t> master = ReadFile(path + "/MASTER");
  folder = OpenOk(path);
  WriteAll(Symbol(folder, "A"), Days(31, 5, 3));
  ASSERT_EQ(kOk, CloseFolder(folder));
  std::vector<std::uint8_t> lock = ReadFile(path + "/MSFL.LCK");
  std::memcpy(lock.data(), "MSFLJNL2", 8);
  WriteFile(path + "/MSFL.LCK", lock);
  // Two more records, copies of the last with later days, and the count that covers them.
  std::vector<std::uint8_t> data = ReadFile(path + "/F1.DAT");
  for (const PriceRec& bar : Days(36, 2, 4)) {
    std::vector<std::uint8_t> record(data.end() - 28, data.end());
    mbf::Store(*mbf::FromFloat(float(bar.date - 19000000)), record.data());
    data.insert(data.end(), record.begin(), record.end());
  }
  data[2] = std::uint8_t(data.size() / 28);
  WriteFile(path + "/F1.DAT", data);

  folder = OpenOk(path);
  EXPECT_EQ(data, ReadFile(path + "/F1.DAT"));
  EXPECT_EQ(master, ReadFile(path + "/MASTER")) << "the days it gave before the cut-short change";
  const FolderFiles files = ReadFolderFiles(path);
  EXPECT_EQ(std::vector<std::string>{}, PlainReaderProblems(files));
  EXPECT_EQ((std::map<std::string, std::string>{}), DaysNotHeld(files));
  ASSERT_EQ(kOk, CloseFolder(folder));
}

}  // namespace
}  // namespace msfl::test
