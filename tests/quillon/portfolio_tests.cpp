/*
 * Exercises the portfolio group and its portfolios inside the library. A group opens each exact
 * path once, keeps its portfolios in byte order of their paths, and closes the folders it opened
 * on removal or release, reporting a failed close with the folder's path. The fixture makes Data
 * and data folders that each hold one SBER security, and releases the group unless a test already
 * did. A watching object records folder opens and closes and can force a close result. The
 * security summary copy and a sample folder's listing are checked as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_helpers.h"
#include "library_state.h"
#include "msfl/msfl.h"
#include "portfolio.h"
#include "portfolio_group.h"
#include "security_summary.h"
#include "test_data.h"
#include "test_environment.h"
#include "watched_library.h"

namespace quillon::test {
namespace {

class DataFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty bar list means only the security is created and no records are written.
    for (const char* name : {"Data", "data"}) make_security(temp / name, "SBER", 'D', 0, {});
  }
  void TearDown() override {
    if (group) group->Release();
  }

  temp_folder temp;
  // Made afresh for each test; a test that releases it itself sets it to null so TearDown does not
  // release it again.
  IMetaStockPortfolioGroup* group = new CMetaStockPortfolioGroup();
};

TEST_F(DataFolders, TheSamePathGivesTheSamePortfolioAndOpensTheFolderOnce) {
  watching watch;
  IMetaStockPortfolio* first = group->Open((temp / "data").c_str());
  IMetaStockPortfolio* again = group->Open((temp / "data").c_str());
  EXPECT_EQ(first, again);
  // The second Open finds the existing portfolio by its path and does not open the folder again.
  EXPECT_EQ(watch.library.open_flags.size(), 1u);
  EXPECT_EQ(first->GetCount(), 1);
  EXPECT_EQ(group->Find((temp / "data").c_str()), first);
  // Lookup is by exact path, so a different letter case is a different entry.
  EXPECT_EQ(group->Find((temp / "Data").c_str()), nullptr);
  EXPECT_EQ(group->Find(nullptr), nullptr);
  // A null path is rejected by both Find and Open.
  EXPECT_EQ(group->Open(nullptr), nullptr);
}

TEST_F(DataFolders, AMissingFolderGivesAPortfolioWithoutSecuritiesAndIsReported) {
  const std::string missing = temp / "missing";
  IMetaStockPortfolio* portfolio = group->Open(missing.c_str());
  ASSERT_NE(portfolio, nullptr);
  EXPECT_EQ(portfolio->GetCount(), 0);
  EXPECT_STREQ(portfolio->GetPath(), missing.c_str());
  EXPECT_EQ(portfolio->OpenFile(0), nullptr);
  // The portfolio keeps the path it was asked for, but has no securities and no file to open.
  EXPECT_FALSE(std::filesystem::exists(missing)) << "opening a folder creates nothing";
  ASSERT_EQ(shown_boxes().shown().size(), 1u);
  EXPECT_EQ(shown_boxes().shown()[0].title, "MSFL Error");
}

TEST_F(DataFolders, AFolderThatNeedsRepairOpensEmptyWithoutAMessageAndIsNotLeftOpen) {
  const std::string damaged = temp.copy_sample_needing_repair("equis_b");
  IMetaStockPortfolio* portfolio = group->Open(damaged.c_str());
  ASSERT_NE(portfolio, nullptr);
  // A repair-needed answer is not shown, unlike a missing folder.
  EXPECT_EQ(portfolio->GetCount(), 0);
  EXPECT_TRUE(shown_boxes().shown().empty());
  msfl::FolderNumber number = 0;
  // A direct open afterwards still answers kRepairNeeded, so the earlier open changed nothing in
  // the folder.
  EXPECT_EQ(msfl::OpenFolder(damaged.c_str(), &number, 0), msfl::kRepairNeeded);
  msfl::CloseFolder(number);
}

TEST_F(DataFolders, PortfoliosStepInByteOrderOfTheirPaths) {
  // Letter case and a trailing separator make different entries: "Data" < "Data/" < "data".
  IMetaStockPortfolio* lower = group->Open((temp / "data").c_str());
  IMetaStockPortfolio* plain = group->Open((temp / "Data").c_str());
  IMetaStockPortfolio* slash = group->Open((temp / "Data/").c_str());
  ASSERT_TRUE(lower && plain && slash);
  EXPECT_NE(plain, slash);

  // Byte order puts uppercase 'D' (0x44) before lowercase 'd' (0x64), and a path ending in "Data"
  // before "Data/".
  EXPECT_EQ(group->GetFirst(), plain);
  EXPECT_EQ(plain->GetNext(), slash);
  EXPECT_EQ(slash->GetNext(), lower);
  EXPECT_EQ(lower->GetNext(), nullptr);
  EXPECT_EQ(lower->GetPrev(), slash);
  EXPECT_EQ(slash->GetPrev(), plain);
  EXPECT_EQ(plain->GetPrev(), nullptr);
}

TEST_F(DataFolders, RemovingTheFirstUntilNoneIsLeftClosesEveryFolder) {
  watching watch;
  for (const char* name : {"Data", "Data/", "data"}) group->Open((temp / name).c_str());
  // "Data/" names the folder "Data" opened already: the library answers that it is open.
  ASSERT_EQ(watch.library.open_flags.size(), 3u);
  // The bound on the count stops the loop if GetFirst kept returning a portfolio.
  int removed = 0;
  while (IMetaStockPortfolio* first = group->GetFirst()) {
    group->Remove(first);
    ASSERT_LE(++removed, 3);
  }
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(watch.library.close_calls, 2) << "the two folders opened here are closed, the answer 'open' is not";
  EXPECT_EQ(group->GetFirst(), nullptr);

  // Both folders are closed: opening them again does not find them open.
  msfl::FolderNumber number = 0;
  for (const char* name : {"Data", "data"}) {
    // kOk from a direct open shows that each folder really was closed.
    ASSERT_EQ(msfl::OpenFolder((temp / name).c_str(), &number, 0), msfl::kOk) << name;
    msfl::CloseFolder(number);
  }
}

// A close that fails (another program held the folder, the index days it owes not written)
// says so: the library's last error names the failure and the folder, in its box while the GUI
// flag is on; any other close leaves no text, whatever an earlier call left.
TEST_F(DataFolders, AFolderWhoseCloseFailsSaysSoWithItsPath) {
  watching watch;
  const std::string path = temp / "data";
  // An earlier text is seeded so the check proves that a clean close clears it.
  set_last_error("an earlier failure");
  group->Remove(group->Open(path.c_str()));
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(shown_boxes().shown().empty());
  // A portfolio whose folder did not open leaves no text either.
  set_last_error("an earlier failure");
  group->Remove(group->Open((temp / "missing").c_str()));
  EXPECT_EQ(last_error(), "");
  // Boxes left by the missing folder's open are cleared so that only the close failure is counted.
  shown_boxes().clear();
  // Forces the next close to fail with kFolderBusy.
  watch.library.close_result = msfl::kFolderBusy;
  group->Remove(group->Open(path.c_str()));
  // Two closes: the clean first one and this failing one; the missing folder never opened, so it
  // is not closed.
  EXPECT_EQ(watch.library.close_calls, 2);
  EXPECT_NE(last_error().find(MsflResultText(msfl::kFolderBusy)), std::string::npos) << last_error();
  EXPECT_NE(last_error().find("Folder=" + path), std::string::npos) << last_error();
  ASSERT_EQ(shown_boxes().shown().size(), 1u);
  EXPECT_EQ(shown_boxes().shown()[0].title, "MSFL Error");
}

TEST_F(DataFolders, ReleasingTheGroupClosesEveryFolder) {
  watching watch;
  for (const char* name : {"Data", "data"}) group->Open((temp / name).c_str());
  // A portfolio outside the group gets 0 when it tries the folder the group holds open.
  IMetaStockPortfolio* own = new CMetaStockPortfolio(nullptr);
  ASSERT_EQ(own->Open((temp / "data").c_str()), 0) << "the group holds that folder open";
  group->Remove(own);  // not the group's: released all the same
  group->Release();
  group = nullptr;
  // Only the two folders the group opened are closed on release.
  EXPECT_EQ(watch.library.close_calls, 2);
  msfl::FolderNumber number = 0;
  ASSERT_EQ(msfl::OpenFolder((temp / "data").c_str(), &number, 0), msfl::kOk);
  msfl::CloseFolder(number);
}

TEST_F(DataFolders, APortfolioOpenedAgainOnAnotherPathLeavesTheGroupWhenRemoved) {
  IMetaStockPortfolio* portfolio = group->Open((temp / "data").c_str());
  // After the portfolio reopens on another path, Remove must still take it out of the group.
  EXPECT_EQ(portfolio->Open((temp / "Data").c_str()), 1);
  group->Remove(portfolio);
  EXPECT_EQ(group->GetFirst(), nullptr);
  group->Release();  // touches no removed portfolio
  group = nullptr;
}

TEST_F(DataFolders, APortfolioWithoutGroupHasNoNeighbours) {
  IMetaStockPortfolio* own = new CMetaStockPortfolio(nullptr);
  // A portfolio without a group opens its folder itself and is not linked to the group's
  // portfolios.
  EXPECT_EQ(own->Open((temp / "data").c_str()), 1);
  group->Open((temp / "Data").c_str());
  EXPECT_EQ(own->GetNext(), nullptr);
  EXPECT_EQ(own->GetPrev(), nullptr);
  // After the failed open with a null path, the portfolio reports an empty path and no securities.
  EXPECT_EQ(own->Open(nullptr), 0);
  EXPECT_STREQ(own->GetPath(), "");
  EXPECT_EQ(own->GetCount(), 0);
  own->Release();
}

TEST(SecuritySummary, CutsNameAndSymbolAndLeavesOtherBytesAlone) {
  SecurityInfo info{};
  std::memset(info.name, 'N', sizeof info.name);  // no terminator in the field
  std::memset(info.symbol, 'S', sizeof info.symbol);
  info.periodicity = 'I';
  info.interval = 15;
  info.firstDate = 20130101;
  info.lastDate = 20131231;
  info.firstTime = 93000;
  info.lastTime = 180000;

  // Filled with 0xAB so that any byte the summary does not write stays visible.
  SecurityRec rec;
  std::memset(&rec, 0xAB, sizeof rec);
  WriteSecuritySummary(info, rec);
  // The name comes out as 44 characters and the symbol as 14, each terminated, although the source
  // fields hold no terminator.
  EXPECT_EQ(std::string(rec.name), std::string(44, 'N'));
  EXPECT_EQ(std::string(rec.symbol), std::string(14, 'S'));
  EXPECT_EQ(rec.periodicity, 'I');
  EXPECT_EQ(rec.interval, 15);
  EXPECT_EQ(rec.firstDate, 20130101);
  EXPECT_EQ(rec.lastDate, 20131231);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
  // These offsets lie outside the fields the summary writes, so they keep the fill.
  for (std::size_t at : {0u, 1u, 2u, 57u, 75u, 76u, 77u, 78u, 79u, 80u, 83u, 84u, 87u})
    EXPECT_EQ(bytes[at], 0xAB) << "byte " << at;

  // A short name is zero-filled to the end of its field.
  std::memset(info.name, 0, sizeof info.name);
  std::memcpy(info.name, "AB", 2);
  WriteSecuritySummary(info, rec);
  // Every byte after a short name is zeroed, so no fill from an earlier write survives.
  for (std::size_t i = 2; i < sizeof rec.name; ++i) EXPECT_EQ(rec.name[i], '\0') << i;
}

TEST(SampleFolder, SecuritiesAreListedInFileOrderWithTheirSummaries) {
  temp_folder temp;
  const std::string folder = temp.copy_sample("equis_b");
  CMetaStockPortfolio* portfolio = new CMetaStockPortfolio(nullptr);
  ASSERT_EQ(portfolio->Open(folder.c_str()), 1);
  // The sample holds four securities, listed in the order of its files rather than by symbol.
  ASSERT_EQ(portfolio->GetCount(), 4);

  struct expected_security {
    const char* symbol;
    const char* name;
    std::int32_t first;
    std::int32_t last;
  };
  const expected_security expected[] = {{".DJX", "1/100 Dow Jones INDU", 19970923, 20111227},
                                        {".FCHI", "CAC 40 INDICE", 19880819, 20111227},
                                        {"AZM.L", "AZM.L", 19961231, 20090724},
                                        {".N225", "NIKKEI 225 INDEX", 19820104, 20111227}};
  for (unsigned i = 0; i < 4; ++i) {
    SecurityRec rec;
    std::memset(&rec, 0xAB, sizeof rec);
    ASSERT_EQ(portfolio->GetSecurityInfo(i, &rec), 1);
    // The portfolio fills in the index, which the file's own GetInfo leaves untouched below.
    EXPECT_EQ(rec.index, i);
    EXPECT_STREQ(rec.symbol, expected[i].symbol);
    EXPECT_STREQ(rec.name, expected[i].name);
    EXPECT_EQ(rec.firstDate, expected[i].first);
    EXPECT_EQ(rec.lastDate, expected[i].last);
    EXPECT_EQ(rec.periodicity, 'D');
    EXPECT_EQ(rec.firstTime, static_cast<std::int32_t>(0xABABABAB)) << "written by the price file only";
  }

  SecurityRec untouched;
  std::memset(&untouched, 0xCD, sizeof untouched);
  // Index 4 is one past the end: the call returns 0 and writes nothing into the record.
  EXPECT_EQ(portfolio->GetSecurityInfo(4, &untouched), 0);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&untouched)[0], 0xCD);
  EXPECT_EQ(portfolio->GetSecurityInfo(0, nullptr), 0);
  EXPECT_EQ(portfolio->OpenFile(4), nullptr);

  IMetaFile* file = portfolio->OpenFile(1);
  ASSERT_NE(file, nullptr);
  SecurityRec info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(file->GetInfo(&info), 1);
  EXPECT_EQ(info.index, 0xAB) << "the price file does not know its index";
  EXPECT_STREQ(info.symbol, ".FCHI");
  // A null record gives 0 here as well.
  EXPECT_EQ(file->GetInfo(nullptr), 0);
  EXPECT_EQ(file->IsValid(), 1);
  file->Release();
  portfolio->Release();
}

}  // namespace
}  // namespace quillon::test
