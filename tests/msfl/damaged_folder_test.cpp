// Damaged folders open as far as they can be read, never crash, and can be repaired;
// a change cut short is rolled back.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "index_format.h"
#include "rollback.h"
#include "transaction.h"
#include "mbf.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file, lets change edit the bytes in memory and writes the result back, so a
// change may also shorten or lengthen the file.
void Patch(const std::string& path, const std::function<void(Bytes&)>& change) {
  Bytes bytes = ReadFile(path);
  change(bytes);
  WriteFile(path, bytes);
}

// One case of DamagedIndex: which index file is damaged and how, and how many securities Handles
// lists when the folder opens and after it is repaired. what also becomes the test's name.
struct Damage {
  const char* what;
  const char* file;
  std::function<void(Bytes&)> change;
  std::size_t listedAtOpen;
  std::size_t listedAfterRepair;  // a security no index lists comes back from its price file
};

// Combines LibraryTest's helpers with a gtest parameter, so each kDamages entry runs the same test
// body.
class DamagedIndex : public LibraryTest, public ::testing::WithParamInterface<Damage> {};

// On a copy of the equis_b sample, the damaged folder must open with kRepairNeeded and still read
// every listed security. Writing or adding must fail with kFolderNeedsRepair until RepairFolder.
// After repair, the added security is counted too.
TEST_P(DamagedIndex, OpensForReadingAsksForRepairAndRepairs) {
  const Damage& damage = GetParam();
  TempDir dir;
  CopySample("equis_b", dir / "data");
  Patch(dir / ("data/" + std::string(damage.file)), damage.change);

  FolderNumber folder = 0;
  // kRepairNeeded still sets folder, and the handles below are read from it.
  ASSERT_EQ(kRepairNeeded, OpenFolder((dir / "data").c_str(), &folder, 0));
  auto handles = Handles(folder);
  EXPECT_EQ(damage.listedAtOpen, handles.size());
  for (SecurityHandle h : handles) ReadAll(h);
  // Nothing is changed until the folder is repaired.
  ASSERT_FALSE(handles.empty());
  // The write lock is granted; the refusal comes only at WriteRecord.
  ASSERT_EQ(kOk, LockSecurity(handles[0], kLockWrite));
  const PriceRec rec = Bar(20120102, 0, 1);
  EXPECT_EQ(kFolderNeedsRepair, WriteRecord(handles[0], &rec, kReplaceOrInsert));
  EXPECT_EQ(kOk, UnlockSecurity(handles[0]));
  SecurityInfo info = NewInfo("NEW", "new", 'D', 0);
  // Adding a security is refused in the same way, and info is reused after the repair.
  EXPECT_EQ(kFolderNeedsRepair, AddSecurity(folder, &info, 0));

  EXPECT_EQ(kOk, RepairFolder(folder));
  EXPECT_EQ(kOk, AddSecurity(folder, &info, 0));
  ASSERT_EQ(kOk, CloseFolder(folder));
  // The folder is reopened so the count comes from the repaired files rather than from the state
  // of the folder already open.
  folder = OpenOk(dir / "data");
  handles = Handles(folder);
  // The + 1 is NEW, added after the repair.
  EXPECT_EQ(damage.listedAfterRepair + 1, handles.size());
  for (SecurityHandle h : handles) ReadAll(h);
}

// Most damage keeps all 4 securities listed, because another index still lists them. The two
// XMASTER cases that lose a record list 3 at open and 4 after repair. For example, "xmaster not a
// multiple of 150" cuts 7 bytes, so the last record is incomplete.
const Damage kDamages[] = {
    // EMASTER still lists what MASTER lost.
    {"master cut inside a record", "MASTER", [](Bytes& b) { b.resize(53 * 2 + 20); }, 4, 4},
    {"master count beyond its records", "MASTER", [](Bytes& b) { b[0] = 9; }, 4, 4},
    {"master record with 3 fields", "MASTER", [](Bytes& b) { b[53 + 4] = 3; }, 4, 4},
    {"master with two records for one file", "MASTER", [](Bytes& b) { b[106] = 1; }, 4, 4},
    {"emaster disagreeing with master", "EMASTER", [](Bytes& b) { std::swap(b[192 + 2], b[384 + 2]); }, 4, 4},
    {"emaster cut short", "EMASTER", [](Bytes& b) { b.resize(300); }, 4, 4},
    {"xmaster not a multiple of 150", "XMASTER", [](Bytes& b) { b.erase(b.end() - 7, b.end()); }, 3, 4},
    {"xmaster counts that differ", "XMASTER", [](Bytes& b) { b[14] = 1; }, 4, 4},
    {"xmaster record without its marker", "XMASTER", [](Bytes& b) { b[150] = 0; }, 3, 4},
    {"xmaster without its magic", "XMASTER", [](Bytes& b) { b[0] = 0; }, 4, 4},
    {"xmaster header zeroed", "XMASTER", [](Bytes& b) { std::fill(b.begin(), b.begin() + 150, 0); }, 4, 4},
};

// Each case is named after its what text. gtest accepts only letters, digits and underscores, so
// "master cut inside a record" becomes master_cut_inside_a_record.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedIndex, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Three price files are damaged in three ways: a record count raised, a file cut to 10 bytes, and
// a file removed. CountRecords must report each case with its own code, along with the records
// still readable, and WriteAll must leave a sound file again.
TEST_F(LibraryTest, DamagedPriceFilesGiveAnErrorAndWhatCanBeRead) {
  TempDir dir;
  CopySample("equis_b", dir / "data");
  Patch(dir / "data/F2.DAT", [](Bytes& b) { b[2] = 40; });  // claims 39 records, holds 2
  Patch(dir / "data/F256.MWD", [](Bytes& b) { b.resize(10); });
  fs::remove(dir / "data/F2853.MWD");
  const FolderNumber folder = OpenOk(dir / "data");
  const auto handles = Handles(folder);
  ASSERT_EQ(4u, handles.size());
  // In handle order, each pair is the code and count expected. The second security reports
  // kPriceFileDamaged yet gives its 2 readable records; the third is damaged with nothing
  // readable, and the fourth is missing.
  const std::vector<std::pair<int, std::uint16_t>> expected = {
      {kOk, 1}, {kPriceFileDamaged, 2}, {kPriceFileDamaged, 0}, {kPriceFileMissing, 0}};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    ASSERT_EQ(kOk, LockSecurity(handles[i], kLockRead));
    // Starting from 999 shows that count is set to 0 even when the call returns an error.
    std::uint16_t count = 999;
    EXPECT_EQ(expected[i].first, CountRecords(handles[i], &count)) << i;
    EXPECT_EQ(expected[i].second, count) << i;
    ASSERT_EQ(kOk, UnlockSecurity(handles[i]));
  }
  // Writing stores a sound file again.
  WriteAll(handles[1], {Bar(20120102, 0, 1)});
  WriteAll(handles[3], {Bar(20120102, 0, 1)});
  for (std::size_t i : {1, 3}) {
    ASSERT_EQ(kOk, LockSecurity(handles[i], kLockRead));
    std::uint16_t count = 0;
    EXPECT_EQ(kOk, CountRecords(handles[i], &count));
    // The damaged file keeps its 2 readable bars and gains the new one, so it has 3. The missing
    // one starts over, so it has 1.
    EXPECT_EQ(i == 1 ? 3 : 1, count);
    ASSERT_EQ(kOk, UnlockSecurity(handles[i]));
  }
}

// A stored date is (year - 1900) * 10000 + mmdd: one too large for an int once 1900 is added is unset.
TEST_F(LibraryTest, StoredDatesTooLargeForAnIntReadAsUnset) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  WriteAll(AddOk(folder, "BIG"), {Bar(20200101, 0, 1), Bar(20200102, 0, 2)});
  ASSERT_EQ(kOk, CloseFolder(folder));
  // 2.14e9 plus 19000000 (1900 * 10000) is about 2159000000, which is above INT_MAX (2147483647),
  // so this value must read as unset.
  const std::uint32_t huge = *mbf::FromFloat(2.14e9f);
  // The expectations below show this offset is the first bar's date: only records[0] turns to 0.
  Patch(dir / "f/F1.DAT", [huge](Bytes& b) { mbf::Store(huge, b.data() + 28); });
  // This puts the same value into the first MASTER record's first date, which Describe must report
  // as 0.
  Patch(dir / "f/MASTER", [huge](Bytes& b) { mbf::Store(huge, b.data() + 53 + 25); });
  folder = OpenOk(dir / "f");
  const SecurityHandle h = Handles(folder).at(0);
  EXPECT_EQ(0u, Describe(h).firstDate);
  const auto records = ReadAll(h);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(0, records[0].date);
  // Only the date is unset: the record is kept and its close is still read.
  EXPECT_EQ(1.0f, records[0].close);
  EXPECT_EQ(20200102, records[1].date);
}

// The lock file keeps the last journal with its first bytes cleared: putting them
// back stages the state a crash just before the clearing would leave. The price file
// is as a power failure may leave a write of it: its first disk block written, the
// rest not.
TEST_F(LibraryTest, AChangeCutShortIsRolledBackAtTheNextOpen) {
  // A folder of 30 bars is saved byte for byte. A second session then writes 2 new bars and 26
  // changed closes, which grows F1.DAT and changes its second 512-byte block. Restoring the
  // journal's mark and tearing F1.DAT must make the next open put back all three saved files.
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle h = AddOk(folder, "ROLL");
  std::vector<PriceRec> first;
  for (int d = 1; d <= 30; ++d) first.push_back(Bar(20200100 + d, 0, float(d)));
  WriteAll(h, first);
  ASSERT_EQ(kOk, CloseFolder(folder));
  const Bytes master = ReadFile(dir / "f/MASTER"), emaster = ReadFile(dir / "f/EMASTER"),
              data = ReadFile(dir / "f/F1.DAT");

  folder = OpenOk(dir / "f");
  std::vector<PriceRec> changed = {Bar(20200201, 0, 31), Bar(20200202, 0, 32)};
  for (int d = 5; d <= 30; ++d) changed.push_back(Bar(20200100 + d, 0, float(d + 50)));
  WriteAll(Handles(folder).at(0), changed);
  ASSERT_EQ(kOk, CloseFolder(folder));
  const Bytes written = ReadFile(dir / "f/F1.DAT");
  ASSERT_GT(written.size(), data.size());
  // The first session's file must reach past one block, or there would be no second block to leave
  // unwritten.
  ASSERT_GT(data.size(), 512u);
  // If the second block were the same, the torn file below would already equal the new one and the
  // rollback would show nothing.
  ASSERT_FALSE(std::equal(data.begin() + 512, data.end(), written.begin() + 512)) << "the second block changed";

  Patch(dir / "f/MSFL.LCK", [](Bytes& b) { std::memcpy(b.data(), "MSFLJNL2", 8); });
  Bytes torn = data;
  // The torn file keeps the old length and the old bytes after the first block, with only the
  // first block new.
  std::copy_n(written.begin(), 512, torn.begin());
  WriteFile(dir / "f/F1.DAT", torn);
  folder = 0;
  // Opening must succeed with kOk, because the rollback happens during OpenFolder itself.
  ASSERT_EQ(kOk, OpenFolder((dir / "f").c_str(), &folder, 0));
  EXPECT_EQ(master, ReadFile(dir / "f/MASTER"));
  EXPECT_EQ(emaster, ReadFile(dir / "f/EMASTER"));
  EXPECT_EQ(data, ReadFile(dir / "f/F1.DAT"));
  const auto handle = Handles(folder).at(0);
  EXPECT_EQ(20200130u, Describe(handle).lastDate);
  EXPECT_EQ(30u, ReadAll(handle).size());
  // The mark is cleared again after the rollback, so a later open does not roll back a second
  // time.
  EXPECT_EQ(0, ReadFile(dir / "f/MSFL.LCK")[0]) << "the journal is cleared";
}

// A delete whose journal was not cleared is undone at the next open: the
// security comes back together with its price file and every record.
TEST_F(LibraryTest, ADeleteCutShortBringsBackTheSecurityWithItsRecords) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  AddOk(folder, "KEEP");
  const SecurityHandle gone = AddOk(folder, "GONE");
  std::vector<PriceRec> bars;
  for (int d = 1; d <= 20; ++d) bars.push_back(Bar(20200100 + d, 0, float(d)));
  WriteAll(gone, bars);
  ASSERT_EQ(kOk, CloseFolder(folder));
  // These are saved before the delete; after the undo, both must come back byte for byte.
  const Bytes master = ReadFile(dir / "f/MASTER"), data = ReadFile(dir / "f/F2.DAT");

  folder = OpenOk(dir / "f");
  // GONE was added second, so it is at index 1.
  ASSERT_EQ(kOk, DeleteSecurity(Handles(folder).at(1), kDeleteWithFile));
  ASSERT_EQ(kOk, CloseFolder(folder));
  // kDeleteWithFile removed the price file, so it can only come back from the journal.
  ASSERT_FALSE(fs::exists(dir / "f/F2.DAT"));

  Patch(dir / "f/MSFL.LCK", [](Bytes& b) { std::memcpy(b.data(), "MSFLJNL2", 8); });
  folder = OpenOk(dir / "f");
  EXPECT_EQ(master, ReadFile(dir / "f/MASTER"));
  ASSERT_TRUE(fs::exists(dir / "f/F2.DAT"));
  EXPECT_EQ(data, ReadFile(dir / "f/F2.DAT"));
  const auto handles = Handles(folder);
  ASSERT_EQ(2u, handles.size());
  EXPECT_STREQ("GONE", Describe(handles[1]).symbol);
  const std::vector<PriceRec> back = ReadAll(handles[1]);
  ASSERT_EQ(bars.size(), back.size());
  // Comparing the last bar's date and close checks that the restored file holds the same final
  // record.
  EXPECT_EQ(bars.back().date, back.back().date);
  EXPECT_EQ(bars.back().close, back.back().close);

  // Deleting it again, to the end, leaves neither the entry nor the file.
  ASSERT_EQ(kOk, DeleteSecurity(handles[1], kDeleteWithFile));
  ASSERT_EQ(kOk, CloseFolder(folder));
  folder = OpenOk(dir / "f");
  EXPECT_EQ(1u, Handles(folder).size());
  EXPECT_FALSE(fs::exists(dir / "f/F2.DAT"));
}

// The mark is restored but one journal byte is flipped. Open must treat the journal as unfinished
// and leave F1.DAT and its 2 records as they were.
TEST_F(LibraryTest, AJournalThatWasNotCompletedIsIgnored) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  WriteAll(AddOk(folder, "KEEP"), {Bar(20200101, 0, 1), Bar(20200102, 0, 2)});
  ASSERT_EQ(kOk, CloseFolder(folder));
  const Bytes data = ReadFile(dir / "f/F1.DAT");
  // Its checksum no longer matches: the crash came before any file was touched.
  Patch(dir / "f/MSFL.LCK", [](Bytes& b) {
    std::memcpy(b.data(), "MSFLJNL2", 8);
    b[30] ^= 0x55;
  });
  folder = OpenOk(dir / "f");
  EXPECT_EQ(data, ReadFile(dir / "f/F1.DAT"));
  EXPECT_EQ(2u, ReadAll(Handles(folder).at(0)).size());
}

// A complete journal (mark, length, checksum) holding one file's undo record.
Bytes JournalUndoing(const std::string& name, std::uint64_t oldSize, std::uint64_t offset, const Bytes& range) {
  // Writes the n low bytes of v in little-endian order; for example, put(out, 0x0102, 2) pushes
  // 0x02 then 0x01.
  auto put = [](Bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  Bytes j{'M', 'S', 'F', 'L', 'J', 'N', 'L', '2'};
  // This is a placeholder for the journal's total length, filled in once the size is known.
  put(j, 0, 8);
  put(j, 0, 1);  // synced
  put(j, 1, 4);
  put(j, name.size(), 2);
  j.insert(j.end(), name.begin(), name.end());
  put(j, 1, 1);        // the file was there
  put(j, oldSize, 8);  // and keeps its size
  put(j, oldSize, 8);
  // The number of ranges: 0 leaves only the sizes to restore.
  put(j, range.empty() ? 0 : 1, 4);
  if (!range.empty()) {
    put(j, offset, 8);
    put(j, range.size(), 8);  // written
    put(j, range.size(), 4);  // what was there
    j.insert(j.end(), range.begin(), range.end());
    put(j, 0, 4);  // checksums of what was written: one for the range, one per 512-byte block
    // There is one entry for each 512-byte block the range touches, from offset / 512 to (offset +
    // size - 1) / 512. An offset of 510 with 4 bytes touches blocks 0 and 1.
    for (std::uint64_t block = offset / 512; block <= (offset + range.size() - 1) / 512; ++block) put(j, 0, 4);
    put(j, 0, 4);
  }
  // The length includes the 4-byte checksum appended at the end.
  const std::uint64_t length = j.size() + 4;
  for (int i = 0; i < 8; ++i) j[8 + std::size_t(i)] = std::uint8_t(length >> (8 * i));
  // This is standard CRC-32 (reflected polynomial 0xEDB88320, start and end inverted) over every
  // byte before it. The journal therefore reads as complete, and a refusal in the next test comes
  // from the sizes rather than the checksum.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : j) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  put(j, crc ^ 0xFFFFFFFFu, 4);
  return j;
}

// Another program's journal may claim any size: one that would make a file
// larger than any folder file is not rolled back, and the folder stays usable.
TEST_F(LibraryTest, AJournalBeyondAnyFolderFileIsNotRolledBack) {
  struct Case {
    const char* what;
    std::uint64_t oldSize, offset;
    Bytes range;
  };
  // One case claims a terabyte-sized file, one writes bytes a terabyte in, and one starts 2 bytes
  // below 1 << 26, so that only the end of its 4 bytes lies past that value.
  const Case cases[] = {
      {"a size of a terabyte", std::uint64_t(1) << 40, 0, {}},
      {"bytes a terabyte in", 159, std::uint64_t(1) << 40, {1, 2, 3, 4}},
      {"bytes ending past the bound", 159, (std::uint64_t(1) << 26) - 2, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    WriteAll(AddOk(folder, "KEEP"), {Bar(20200101, 0, 1), Bar(20200102, 0, 2)});
    ASSERT_EQ(kOk, CloseFolder(folder));
    const Bytes master = ReadFile(dir / "f/MASTER");
    // The whole lock file is replaced by a journal that undoes a change to MASTER.
    WriteFile(dir / "f/MSFL.LCK", JournalUndoing("MASTER", c.oldSize, c.offset, c.range));
    folder = 0;
    ASSERT_EQ(kOk, OpenFolder((dir / "f").c_str(), &folder, 0)) << c.what;
    // MASTER stays as written, and its security still reads its 2 records.
    EXPECT_EQ(master, ReadFile(dir / "f/MASTER")) << c.what;
    EXPECT_EQ(2u, ReadAll(Handles(folder).at(0)).size()) << c.what;
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

// Bounded random damage to real and written folders: whatever the bytes, every call
// returns a code (AddressSanitizer watches the reads).
TEST_F(LibraryTest, RandomlyDamagedFoldersNeverCrash) {
  // There are three seed folders: two samples and one written here with a daily and an intraday
  // security. Each round damages a fresh copy of one seed.
  TempDir seeds;
  CopySample("equis_b", seeds / "equis_b");
  CopySample("stooq_intraday", seeds / "stooq_intraday");
  {
    const FolderNumber folder = OpenOk(seeds / "written", kOpenCreate);
    WriteAll(AddOk(folder, "DAY"), {Bar(19991231, 0, 1), Bar(20000103, 0, 2)});
    WriteAll(AddOk(folder, "MIN", 'I', 1), {Bar(20000103, 100000, 1), Bar(20000103, 100100, 2)});
    ASSERT_EQ(kOk, CloseFolder(folder));
    WriteFile(seeds / "written/MSFL.LCK", {});
  }
  // A fixed seed makes every run damage the same bytes, so a failure can be reproduced.
  std::mt19937 random(20261213);
  const char* seedNames[] = {"equis_b", "stooq_intraday", "written"};
  // Rounds whose folder opened as it was, opened needing repair, and in which records were read.
  int opened = 0, repairable = 0, read = 0;
  for (int round = 0; round < 150; ++round) {
    TempDir dir;
    // The seeds are used in turn, 50 rounds each.
    const std::string seed = seedNames[round % 3];
    fs::copy(seeds / seed, dir / "f");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "f")) files.push_back(e.path());
    // Each round makes 1 to 4 mutations to randomly chosen files. Each mutation sets one byte,
    // cuts the file to a shorter length, appends up to 199 random bytes, or overwrites bytes at
    // random steps of 1 to 16.
    for (int m = 0, mutations = 1 + int(random() % 4); m < mutations; ++m) {
      const fs::path& file = files[random() % files.size()];
      Bytes bytes = ReadFile(file.string());
      switch (random() % 4) {
        case 0:
          // Both guards keep an empty file from being used in a modulo by zero.
          if (!bytes.empty()) bytes[random() % bytes.size()] = std::uint8_t(random());
          break;
        case 1: bytes.resize(bytes.empty() ? 0 : random() % bytes.size()); break;
        case 2:
          for (int k = 0, n = int(random() % 200); k < n; ++k) bytes.push_back(std::uint8_t(random()));
          break;
        case 3:
          for (std::size_t k = 0; k < bytes.size(); k += 1 + random() % 16) bytes[k] = std::uint8_t(random());
          break;
      }
      WriteFile(file.string(), bytes);
    }
    FolderNumber folder = 0;
    const int rc = OpenFolder((dir / "f").c_str(), &folder, 0);
    // A folder that does not open at all is skipped and counted nowhere.
    if (rc != kOk && rc != kRepairNeeded) continue;
    // The conditional picks which counter the ++ increments.
    ++(rc == kOk ? opened : repairable);
    bool readRecords = false;
    for (SecurityHandle h : Handles(folder)) {
      SecurityInfo info{};
      info.size = sizeof info;
      EXPECT_EQ(kOk, DescribeSecurity(h, &info));
      // The symbol must end with a NUL inside its array, however damaged the index.
      EXPECT_LT(std::strlen(info.symbol), sizeof info.symbol);
      // A security that cannot be locked is skipped, but its description was still checked.
      if (LockSecurity(h, kLockWrite) != kOk) continue;
      std::uint16_t count = 0;
      // The result is ignored: on damage, count may stay 0 and the read below then asks for
      // nothing.
      CountRecords(h, &count);
      std::vector<PriceRec> records(count);
      const RecordKey from{0, 0};
      if (ReadRecords(h, records.data(), &from, &count, kFromKey) == kOk && count > 0) readRecords = true;
      // Every fifth round also writes into each damaged folder, so writes into damaged files are
      // exercised too. Whether a write succeeds is not checked.
      if (round % 5 == 0) {
        const PriceRec bar = Bar(20300101, 100000, 1);
        WriteRecord(h, &bar, kReplaceOrInsert);
      }
      UnlockSecurity(h);
    }
    // A folder that needed repair must now be repairable, even after the reads and writes above.
    if (rc == kRepairNeeded) {
      EXPECT_EQ(kOk, RepairFolder(folder));
    }
    EXPECT_EQ(kOk, CloseFolder(folder));
    read += readRecords ? 1 : 0;
  }
  std::printf("damaged folders: %d opened, %d needed repairing, %d had records read, of 150\n", opened, repairable,
              read);
  // Most damage leaves a folder that still opens: a reader that refused them all would check nothing.
  EXPECT_GE(opened, 30);
  // Each counter needs a floor, so that damage which always hits one outcome would fail the test.
  EXPECT_GE(repairable, 30);
  EXPECT_GE(read, 60);
}

// Random index images are built from any mix of the three files, mostly zero bytes. Whatever Parse
// makes of them must keep symbols and names within their limits. Rebuilding from a parse must give
// an image that parses as undamaged, with the same entries.
TEST(IndexReader, RandomBytesParseWithinBounds) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    format::IndexImage image;
    auto randomFile = [&](std::size_t record) {
      // The size is up to four whole records plus up to two records less a byte. With record 53,
      // that is 0 to 317 bytes.
      Bytes b((random() % 5) * record + random() % (2 * record), 0);
      for (auto& x : b) x = std::uint8_t(random() % 3 == 0 ? random() : 0);
      // The first byte is the whole-record count, so the count often matches the size and parsing
      // reaches the records.
      if (b.size() >= 2) b[0] = std::uint8_t(b.size() / record);
      return b;
    };
    // The different moduli make rounds with each file present or absent in every combination.
    if (round % 2) image.master = randomFile(53);
    if (round % 3) image.emaster = randomFile(192);
    if (round % 5) {
      image.xmaster = randomFile(150);
      // The random XMASTER gets these four fixed bytes at its start instead of random ones.
      if (image.xmaster->size() >= 4) std::memcpy(image.xmaster->data(), "\x5D\xFE\x58\x4D", 4);
    }
    const auto parsed = format::Parse(image);
    for (const auto& e : parsed.entries) {
      EXPECT_LE(e.symbol.size(), format::kMaxSymbol);
      EXPECT_LE(e.name.size(), format::kMaxName);
    }
    const auto rebuilt = format::Rebuild(image, parsed);
    // A rebuilt image must be sound and keep every parsed entry, so a second parse finds the same
    // number.
    EXPECT_FALSE(format::Parse(rebuilt).damaged) << round;
    EXPECT_EQ(parsed.entries.size(), format::Parse(rebuilt).entries.size()) << round;
  }
}

}  // namespace
}  // namespace msfl::test
