// Repairing a folder keeps every security it still shows: those only EMASTER lists
// when MASTER is lost, and those only a price file shows when no index lists them.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>

#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One security as a reader sees it: its description and every bar, as text that
// shows what differs.
struct Seen {
  SecurityHandle handle;
  std::string symbol;
  std::string name;
  std::string description;
  std::vector<std::string> bars;
};

class Repair : public LibraryTest {
 protected:
  std::vector<Seen> SeeAll(FolderNumber folder) {
    std::vector<Seen> all;
    for (SecurityHandle h : Handles(folder)) {
      const SecurityInfo info = Describe(h);
      Seen seen{h, info.symbol, info.name, {}, {}};
      seen.description = std::string(1, info.periodicity) + " interval " + std::to_string(info.interval) +
                         " fields " + std::to_string(info.fieldMask) + " dates " + std::to_string(info.firstDate) +
                         ".." + std::to_string(info.lastDate) + " times " + std::to_string(info.firstTime) + ".." +
                         std::to_string(info.lastTime);
      for (const PriceRec& r : ReadAll(h)) {
        char bar[200];
        std::snprintf(bar, sizeof bar, "%d %d %.9g %.9g %.9g %.9g %.9g %.9g", r.date, r.time, double(r.open),
                      double(r.high), double(r.low), double(r.close), double(r.volume), double(r.openInterest));
        seen.bars.push_back(bar);
      }
      all.push_back(std::move(seen));
    }
    return all;
  }
};

void ExpectSame(const std::vector<Seen>& expected, const std::vector<Seen>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].symbol);
    EXPECT_EQ(expected[i].symbol, actual[i].symbol);
    EXPECT_EQ(expected[i].name, actual[i].name);
    EXPECT_EQ(expected[i].description, actual[i].description);
    EXPECT_EQ(expected[i].bars, actual[i].bars);
  }
}

void Truncate(const std::string& path, std::size_t size) {
  Bytes bytes = ReadFile(path);
  bytes.resize(std::min(bytes.size(), size));
  WriteFile(path, bytes);
}

struct MasterLoss {
  const char* what;
  std::function<void(const std::string&)> damage;  // to the folder
};

std::string TestName(const char* what) {
  std::string name = what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

void PrintTo(const MasterLoss& loss, std::ostream* out) { *out << loss.what; }

const MasterLoss kMasterLosses[] = {
    {"removed", [](const std::string& f) { fs::remove(f + "/MASTER"); }},
    {"emptied", [](const std::string& f) { Truncate(f + "/MASTER", 0); }},
    {"cut inside its second record", [](const std::string& f) { Truncate(f + "/MASTER", 53 * 2 + 20); }},
};

class LostMaster : public Repair, public ::testing::WithParamInterface<MasterLoss> {};

// MASTER and EMASTER list the DAT securities, XMASTER the MWD ones: with MASTER
// damaged, EMASTER is what still lists the DAT securities.
TEST_P(LostMaster, EverySecurityEmasterListsIsKeptAndTheIndexFilesAgreeAgain) {
  TempDir dir;
  CopySample("equis_b", dir / "intact");
  CopySample("equis_b", dir / "data");
  GetParam().damage(dir / "data");
  const std::vector<Seen> intact = SeeAll(OpenOk(dir / "intact"));

  FolderNumber folder = 0;
  ASSERT_EQ(kRepairNeeded, OpenFolder((dir / "data").c_str(), &folder, 0));
  const std::vector<Seen> beforeRepair = SeeAll(folder);
  ExpectSame(intact, beforeRepair);

  ASSERT_EQ(kOk, RepairFolder(folder));
  const std::vector<Seen> afterRepair = SeeAll(folder);
  ASSERT_EQ(beforeRepair.size(), afterRepair.size());
  for (std::size_t i = 0; i < afterRepair.size(); ++i)
    EXPECT_EQ(beforeRepair[i].handle, afterRepair[i].handle) << "handles stay valid across the repair";
  ASSERT_EQ(kOk, CloseFolder(folder));

  // Rebuilt from EMASTER, MASTER is the vendor's again, byte for byte.
  for (const char* file : {"MASTER", "EMASTER", "XMASTER"})
    EXPECT_EQ(ReadFile(dir / ("intact/" + std::string(file))), ReadFile(dir / ("data/" + std::string(file))))
        << file;
  folder = OpenOk(dir / "data");
  ExpectSame(intact, SeeAll(folder));
}

INSTANTIATE_TEST_SUITE_P(Losses, LostMaster, ::testing::ValuesIn(kMasterLosses),
                         [](const auto& info) { return TestName(info.param.what); });

// A security no index lists any more comes back from its price file, named after it.
struct EntryLoss {
  const char* what;
  const char* sample;
  std::function<void(const std::string&)> damage;  // to the folder
  std::size_t position;  // of the lost security among the sample's, in file-number order
  const char* symbol;
  const char* description;
};

void PrintTo(const EntryLoss& loss, std::ostream* out) { *out << loss.what; }

void Patch(const std::string& path, const std::function<void(Bytes&)>& change) {
  Bytes bytes = ReadFile(path);
  change(bytes);
  WriteFile(path, bytes);
}

// MASTER lists no times and XMASTER neither; the dates are those of the bars.
const EntryLoss kEntryLosses[] = {
    // Seven fields read as intraday, not as daily with open interest; bars at 09:05 and 09:15 give 5 minutes.
    {"only master emptied", "stooq_intraday", [](const std::string& f) { Truncate(f + "/MASTER", 0); }, 0, "F1.DAT",
     "I interval 5 fields 191 dates 20131115..20131115 times 0..0"},
    {"only master cut inside its record", "stooq_intraday",
     [](const std::string& f) { Truncate(f + "/MASTER", 53 + 30); }, 0, "F1.DAT",
     "I interval 5 fields 191 dates 20131115..20131115 times 0..0"},
    {"xmaster record without its marker", "equis_b",
     [](const std::string& f) { Patch(f + "/XMASTER", [](Bytes& b) { b[150] = 0; }); }, 2, "F256.MWD",
     "D interval 0 fields 127 dates 19961231..19961231 times 0..0"},
    {"xmaster cut inside its last record", "equis_b",
     [](const std::string& f) { Patch(f + "/XMASTER", [](Bytes& b) { b.erase(b.end() - 7, b.end()); }); }, 3,
     "F2853.MWD", "D interval 0 fields 127 dates 19820104..19820105 times 0..0"},
    {"master and emaster both cut", "equis_b",
     [](const std::string& f) {
       Truncate(f + "/MASTER", 53 * 2 + 10);
       Truncate(f + "/EMASTER", 192 * 2 + 10);
     },
     1, "F2.DAT", "D interval 0 fields 127 dates 19880819..19880822 times 0..0"},
};

class LostEntry : public Repair, public ::testing::WithParamInterface<EntryLoss> {};

TEST_P(LostEntry, ASecurityOnlyItsPriceFileShowsComesBackWithEveryBar) {
  const EntryLoss& loss = GetParam();
  TempDir dir;
  CopySample(loss.sample, dir / "intact");
  CopySample(loss.sample, dir / "data");
  loss.damage(dir / "data");
  const std::vector<Seen> intact = SeeAll(OpenOk(dir / "intact"));

  FolderNumber folder = 0;
  ASSERT_EQ(kRepairNeeded, OpenFolder((dir / "data").c_str(), &folder, 0));
  EXPECT_EQ(intact.size() - 1, Handles(folder).size());
  ASSERT_EQ(kOk, RepairFolder(folder));
  ASSERT_EQ(kOk, CloseFolder(folder));

  folder = OpenOk(dir / "data");
  std::vector<Seen> expected = intact;
  Seen& back = expected.at(loss.position);
  back.symbol = back.name = loss.symbol;
  back.description = loss.description;
  const std::vector<Seen> repaired = SeeAll(folder);
  ExpectSame(expected, repaired);

  // The rebuilt entry describes the file as it is: writing goes on where it stopped.
  const bool intraday = back.description[0] == 'I';
  WriteAll(repaired.at(loss.position).handle, {Bar(20300101, intraday ? 100000 : 0, 7)});
  ASSERT_EQ(kOk, CloseFolder(folder));
  folder = OpenOk(dir / "data");
  const std::vector<Seen> written = SeeAll(folder);
  ASSERT_EQ(expected.size(), written.size());
  EXPECT_EQ(back.bars.size() + 1, written[loss.position].bars.size());
}

INSTANTIATE_TEST_SUITE_P(Losses, LostEntry, ::testing::ValuesIn(kEntryLosses),
                         [](const auto& info) { return TestName(info.param.what); });

// Files whose names or headers do not make them price files of this folder stay
// out of the index and are not touched.
TEST_F(Repair, FilesThatAreNotPriceFilesOfTheFolderAreLeftAlone) {
  TempDir dir;
  CopySample("equis_b", dir / "data");
  Bytes xmaster = ReadFile(dir / "data/XMASTER");
  xmaster[14] = 1;  // the counts differ: the folder needs repairing
  WriteFile(dir / "data/XMASTER", xmaster);
  const Bytes sound = ReadFile(dir / "data/F1.DAT");
  Bytes claimsMore = sound;
  claimsMore[2] = 9;
  const std::vector<std::pair<std::string, Bytes>> strays = {
      {"F300.DAT", sound},      // beyond what MASTER numbers
      {"F12.MWD", sound},       // below what XMASTER numbers
      {"F03.DAT", sound},       // not a name the folder gives
      {"F4.DAT.OLD", sound},
      {"F5.DAT", {1, 2, 3}},    // no header
      {"F6.DAT", claimsMore},   // more records than the file holds
  };
  for (const auto& [name, bytes] : strays) WriteFile(dir / ("data/" + name), bytes);

  FolderNumber folder = 0;
  ASSERT_EQ(kRepairNeeded, OpenFolder((dir / "data").c_str(), &folder, 0));
  ASSERT_EQ(kOk, RepairFolder(folder));
  ASSERT_EQ(kOk, CloseFolder(folder));
  folder = OpenOk(dir / "data");
  CopySample("equis_b", dir / "intact");
  ExpectSame(SeeAll(OpenOk(dir / "intact")), SeeAll(folder));
  for (const auto& [name, bytes] : strays) EXPECT_EQ(bytes, ReadFile(dir / ("data/" + name))) << name;
}

}  // namespace
}  // namespace msfl::test
