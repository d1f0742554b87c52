// Folders written by other programs read exactly as an independent reader reads them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "test_folder.h"

namespace msfl::test {
namespace {

// Returns every row after the first (the column names), split at tabs. A file that cannot be
// opened gives no rows. A line ending in a tab gives no empty last cell: "a\tb\t" gives two cells.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Reads the digits at fixed positions, so "2024-03-05" gives 2024*10000 + 3*100 + 5 = 20240305.
// std::stoi throws on text that is not digits there.
std::int32_t DateOf(const std::string& text) {  // YYYY-MM-DD
  return std::stoi(text.substr(0, 4)) * 10000 + std::stoi(text.substr(5, 2)) * 100 + std::stoi(text.substr(8, 2));
}

// "09:30:15" gives 93015, times 10, which is 930150.
std::int32_t TimeOf(const std::string& text) {  // HH:MM:SS, in the record's HHMMSS * 10 form
  return (std::stoi(text.substr(0, 2)) * 10000 + std::stoi(text.substr(3, 2)) * 100 + std::stoi(text.substr(6, 2))) *
         10;
}

std::string Fixed5(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.5f", double(value));
  return buffer;
}

class SampleFolders : public LibraryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleFolders, SecuritiesAndBarsMatchTheIndependentReader) {
  const std::string name = GetParam();
  TempDir dir;
  CopySample(name, dir / "data");
  const FolderNumber folder = OpenOk(dir / "data");
  const auto symbols = ReadTsv(SampleDir(name + ".symbols.tsv"));
  const auto bars = ReadTsv(SampleDir(name + ".bars.tsv"));
  const auto handles = Handles(folder);
  ASSERT_EQ(symbols.size(), handles.size());

  // One cursor runs through the bars file for all securities, so that file must list each
  // security's bars together and in the same order as the symbols file.
  std::size_t bar = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto& row = symbols[i];  // listed in file-number order, as we list them
    const SecurityInfo info = Describe(handles[i]);
    SCOPED_TRACE(row[0]);
    EXPECT_STREQ(row[0].c_str(), info.symbol);
    EXPECT_STREQ(row[1].c_str(), info.name);
    // The periodicity is the first character of column 2.
    EXPECT_EQ(row[2][0], info.periodicity);
    EXPECT_EQ(DateOf(row[3]), std::int32_t(info.firstDate));
    EXPECT_EQ(DateOf(row[4]), std::int32_t(info.lastDate));
    // Columns 5 and 6 are not compared.
    EXPECT_EQ(std::stoi(row[7]), info.fieldMask);

    const bool intraday = info.periodicity == 'I';
    for (const PriceRec& r : ReadAll(handles[i])) {
      ASSERT_LT(bar, bars.size());
      const auto& b = bars[bar++];
      // This catches a bars file that is out of step with the security being read.
      EXPECT_EQ(row[0], b[0]);
      EXPECT_EQ(DateOf(b[1]), r.date);
      // Daily bars must hold time 0, whatever the file's time column says.
      EXPECT_EQ(intraday ? TimeOf(b[2]) : 0, r.time);
      EXPECT_EQ(b[3], Fixed5(r.open));
      EXPECT_EQ(b[4], Fixed5(r.high));
      EXPECT_EQ(b[5], Fixed5(r.low));
      EXPECT_EQ(b[6], Fixed5(r.close));
      // The volume is parsed as a double and narrowed to float before the exact comparison.
      EXPECT_EQ(float(std::stod(b[7])), r.volume);
      EXPECT_EQ(float(std::stod(b[8])), r.openInterest);
    }
  }
  // Every bar in the file must have been consumed, not just matched as far as the library's bars
  // went.
  EXPECT_EQ(bars.size(), bar);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFolders, ::testing::Values("equis_b", "stooq_intraday"));

TEST_F(LibraryTest, OpeningASampleFolderChangesNoneOfItsFiles) {
  TempDir dir;
  CopySample("equis_b", dir / "data");
  const FolderNumber folder = OpenOk(dir / "data");
  for (SecurityHandle h : Handles(folder)) ReadAll(h);
  EXPECT_EQ(kOk, CloseFolder(folder));
  // Each listed file must be byte for byte as in the read-only sample in the tree, after the
  // folder was opened, read and closed.
  for (const char* file : {"MASTER", "EMASTER", "XMASTER", "F1.DAT", "F2.DAT", "F256.MWD", "F2853.MWD"})
    EXPECT_EQ(ReadFile(SampleDir(std::string("equis_b/") + file)), ReadFile(dir / ("data/" + std::string(file))))
        << file;
}

// The same securities and bars written here give the vendor's bytes, apart from
// the dates the vendor kept beyond the bars and the folder's serial number.
TEST_F(LibraryTest, WrittenFilesMatchTheVendorsBytes) {
  TempDir dir;
  CopySample("equis_b", dir / "sample");
  const FolderNumber sample = OpenOk(dir / "sample");
  const FolderNumber ours = OpenOk(dir / "ours", kOpenCreate);
  const auto handles = Handles(sample);
  for (std::size_t i = 0; i < 2; ++i) {  // the two MASTER securities
    const SecurityInfo info = Describe(handles[i]);
    // Only the symbol, name, periodicity and interval are carried over. NewInfo supplies the rest.
    SecurityInfo copy = NewInfo(info.symbol, info.name, info.periodicity, info.interval);
    ASSERT_EQ(kOk, AddSecurity(ours, &copy, 0));
    WriteAll(copy.handle, ReadAll(handles[i]));
  }
  ASSERT_EQ(kOk, CloseFolder(ours));
  EXPECT_EQ(ReadFile(dir / "sample/F1.DAT"), ReadFile(dir / "ours/F1.DAT"));
  EXPECT_EQ(ReadFile(dir / "sample/F2.DAT"), ReadFile(dir / "ours/F2.DAT"));

  const auto vendorMaster = ReadFile(dir / "sample/MASTER"), master = ReadFile(dir / "ours/MASTER");
  ASSERT_EQ(vendorMaster.size(), master.size());
  // Of the header record (record 0), only its first four bytes are compared. The loop below starts
  // at record 1.
  EXPECT_TRUE(std::equal(master.begin(), master.begin() + 4, vendorMaster.begin()));  // count, highest number
  for (std::size_t r = 53; r < master.size(); r += 53) {
    for (std::size_t b = 0; b < 53; ++b) {
      // Bytes 29 to 32 of each 53-byte record are skipped. Record 1, for example, compares bytes
      // 53..81 and 86..105 of the file.
      if (b < 29 || b > 32) {
        EXPECT_EQ(vendorMaster[r + b], master[r + b]) << "MASTER record " << r / 53 << " byte " << b;
      }
    }
  }
  const auto vendorEmaster = ReadFile(dir / "sample/EMASTER"), emaster = ReadFile(dir / "ours/EMASTER");
  ASSERT_EQ(vendorEmaster.size(), emaster.size());
  for (std::size_t r = 192; r < emaster.size(); r += 192) {
    for (std::size_t b = 0; b < 192; ++b) {
      // EMASTER records are 192 bytes long, and its header record is skipped entirely. In each
      // record, bytes 72..75 and 126..129 are excluded from the comparison.
      if (b < 72 || (b > 75 && b < 126) || b > 129) {
        EXPECT_EQ(vendorEmaster[r + b], emaster[r + b]) << "EMASTER record " << r / 192 << " byte " << b;
      }
    }
  }
}

}  // namespace
}  // namespace msfl::test
