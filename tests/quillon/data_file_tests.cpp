/*
 * Tests CreateDataFile and DeleteDataFile on MetaStock data folders kept in a temporary directory.
 * Results are read back through a fresh CMetaStockPortfolioGroup each time. A watching object
 * records what the functions ask of the library: open flags, closes, repairs and the SecurityInfo
 * of added securities. It can also force a delete result. Errors are checked in three places: the
 * return value, last_error, the message boxes shown, and for deletes a caller buffer. The tests
 * cover duplicates, folders already open elsewhere, field masks, name and symbol limits,
 * exact-match deletion, repair and folders named in the ANSI code page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "data_file_actions.h"
#include "folder_helpers.h"
#include "library_state.h"
#include "msfl/msfl.h"
#include "portfolio_group.h"
#include "test_data.h"
#include "test_environment.h"
#include "vexil/text/conversions.h"
#include "watched_library.h"

namespace quillon::test {
namespace {

class DataFiles : public ::testing::Test {
 protected:
  // The symbols of the folder's securities, through a fresh open.
  std::vector<std::string> symbols() {
    std::vector<std::string> found;
    CMetaStockPortfolioGroup* group = new CMetaStockPortfolioGroup();
    IMetaStockPortfolio* portfolio = group->Open(folder.c_str());
    for (int i = 0; i < portfolio->GetCount(); ++i) {
      SecurityRec rec{};
      portfolio->GetSecurityInfo(static_cast<unsigned>(i), &rec);
      found.emplace_back(rec.symbol);
    }
    group->Release();
    return found;
  }

  // temp is declared before folder, so it is already constructed when folder is built from it.
  temp_folder temp;
  std::string folder = temp / "data";
};

TEST_F(DataFiles, AMissingFolderIsMadeOnASecondOpen) {
  watching watch;
  EXPECT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1);
  // The first open, with flag 0, fails on the missing folder; the second, with flag 1, makes it.
  // The folder is then closed once.
  EXPECT_EQ(watch.library.open_flags, (std::vector<int>{0, 1}));
  EXPECT_EQ(watch.library.close_calls, 1);
  EXPECT_EQ(symbols(), std::vector<std::string>{"SBER"});
  EXPECT_TRUE(last_error().empty());
  EXPECT_TRUE(shown_boxes().shown().empty());
}

TEST_F(DataFiles, AnExistingSecurityIsRefusedWithItsSymbol) {
  ASSERT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1);
  EXPECT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 0), 0);
  // The text must match exactly, including its trailing space; the message box below repeats it.
  EXPECT_EQ(last_error(), "Such security always exists. Symbol=SBER ");
  ASSERT_EQ(shown_boxes().shown().size(), 1u);
  const auto& box = shown_boxes().shown()[0];
  EXPECT_EQ(box.title, "Create Metastock File Failed");
  EXPECT_EQ(box.text, last_error());
  EXPECT_EQ(box.icon, lumero::platform::message_box_icon::error);
  EXPECT_TRUE(box.task_modal);

  // With the GUI flag off, the create still fails and sets last_error, but no further box appears.
  set_gui_enabled(false);
  EXPECT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 0), 0);
  EXPECT_EQ(shown_boxes().shown().size(), 1u) << "no box with the GUI flag off";
  EXPECT_EQ(symbols().size(), 1u);
}

TEST_F(DataFiles, AFolderOpenElsewhereStaysOpen) {
  make_security(folder, "SBER", 'D', 0, {});
  // The group holds the folder open across the create and delete below. They reuse that open
  // folder and must not close it (close_calls stays 0).
  CMetaStockPortfolioGroup* group = new CMetaStockPortfolioGroup();
  IMetaStockPortfolio* portfolio = group->Open(folder.c_str());
  ASSERT_EQ(portfolio->GetCount(), 1);
  {
    watching watch;
    EXPECT_EQ(CreateDataFile(folder.c_str(), "Gazprom", "GAZP", 'D', 0), 1);
    EXPECT_EQ(DeleteDataFile(folder.c_str(), "SBER", 'D', 0, nullptr, 0), 1);
    EXPECT_EQ(watch.library.close_calls, 0);
  }
  // The portfolio's folder is still open: its number still answers.
  msfl::FolderNumber number = 0;
  EXPECT_EQ(msfl::OpenFolder(folder.c_str(), &number, 0), msfl::kFolderAlreadyOpen);
  group->Release();
  EXPECT_EQ(symbols(), std::vector<std::string>{"GAZP"});
}

// fieldMask expected for each periodicity: 'I' with interval 5 gets 0xFF, while 'D' and 'W' get
// 0x7F.
struct NewSecurityCase {
  char periodicity;
  int interval;
  std::uint16_t mask;
};

class NewSecurity : public DataFiles, public ::testing::WithParamInterface<NewSecurityCase> {};

TEST_P(NewSecurity, IsDescribedAsNewWithTheFieldsOfItsPeriodicity) {
  watching watch;
  ASSERT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", GetParam().periodicity, GetParam().interval), 1);
  ASSERT_EQ(watch.library.added.size(), 1u);
  const SecurityInfo& info = watch.library.added[0];
  EXPECT_EQ(info.size, sizeof(SecurityInfo));
  EXPECT_STREQ(info.name, "Sberbank");
  EXPECT_STREQ(info.symbol, "SBER");
  EXPECT_EQ(info.periodicity, GetParam().periodicity);
  EXPECT_EQ(info.fieldMask, GetParam().mask);
  EXPECT_EQ(info.createMark, 1u);
  EXPECT_EQ(info.firstDate, 19010101u);
  EXPECT_EQ(info.lastDate, 19010101u);
  EXPECT_EQ(info.collectionDate, 19010101u);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, NewSecurity,
                         ::testing::Values(NewSecurityCase{'I', 5, 0xFF}, NewSecurityCase{'D', 0, 0x7F},
                                           NewSecurityCase{'W', 0, 0x7F}));

struct TooLongCase {
  const char* name;
  const char* symbol;
  const char* text;
};

class TooLong : public DataFiles, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(TooLong, IsRefusedBeforeTheFolderIsOpened) {
  watching watch;
  EXPECT_EQ(CreateDataFile(folder.c_str(), GetParam().name, GetParam().symbol, 'D', 0), 0);
  // The length check fails before the library is asked to open anything.
  EXPECT_TRUE(watch.library.open_flags.empty());
  EXPECT_NE(last_error().find(GetParam().text), std::string::npos) << last_error();
  EXPECT_EQ(shown_boxes().shown().size(), 1u);
}

// One character past each limit: the names are cut off at 45 and symbols at 14, as the following
// test shows. These are namespace-scope objects, so the c_str pointers in the parameters stay
// valid while the suite runs.
const std::string kName46(46, 'n');
const std::string kSymbol15(15, 's');

INSTANTIATE_TEST_SUITE_P(DataFiles, TooLong,
                         ::testing::Values(TooLongCase{kName46.c_str(), "SBER", "name is longer than 45"},
                                           TooLongCase{"Sberbank", kSymbol15.c_str(), "symbol is longer than 14"}));

TEST_F(DataFiles, TheLongestNameAndSymbolFit) {
  const std::string name(45, 'n'), symbol(14, 's');
  EXPECT_EQ(CreateDataFile(folder.c_str(), name.c_str(), symbol.c_str(), 'D', 0), 1) << last_error();
  EXPECT_EQ(symbols(), std::vector<std::string>{symbol});
}

// Each null argument is refused with 0 before any folder is opened.
TEST_F(DataFiles, NullTextsCreateNothing) {
  watching watch;
  EXPECT_EQ(CreateDataFile(nullptr, "n", "s", 'D', 0), 0);
  EXPECT_EQ(CreateDataFile(folder.c_str(), nullptr, "s", 'D', 0), 0);
  EXPECT_EQ(CreateDataFile(folder.c_str(), "n", nullptr, 'D', 0), 0);
  EXPECT_TRUE(watch.library.open_flags.empty());
}

TEST_F(DataFiles, ADailySecurityCreatedWithAnIntervalIsDeletedWithIntervalZero) {
  // Deleting below with interval 0 succeeds, and deletion matches the interval exactly. So a daily
  // security is stored with interval 0 whatever interval it is created with.
  ASSERT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 60), 1);
  ASSERT_EQ(CreateDataFile(folder.c_str(), "Gazprom", "GAZP", 'D', 0), 1);
  char text[16];
  std::memset(text, 'x', sizeof text);
  // On success, the text buffer is not written.
  EXPECT_EQ(DeleteDataFile(folder.c_str(), "SBER", 'D', 0, text, sizeof text), 1);
  EXPECT_EQ(text[0], 'x') << "nothing to report";
  EXPECT_EQ(symbols(), std::vector<std::string>{"GAZP"});
}

TEST_F(DataFiles, DeletingMatchesSymbolPeriodicityAndIntervalExactly) {
  make_security(folder, "SBER", 'I', 5, {});
  // Each tuple differs from the stored security in one way: the symbol's case, the periodicity,
  // the interval, or a prefix of the symbol. Each returns 0.
  for (auto [symbol, periodicity, interval] : {std::tuple{"sber", 'I', 5}, std::tuple{"SBER", 'D', 5},
                                               std::tuple{"SBER", 'I', 1}, std::tuple{"SBE", 'I', 5}}) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(DeleteDataFile(folder.c_str(), symbol, periodicity, interval, text, sizeof text), 0) << symbol;
    EXPECT_EQ(std::string(text, sizeof text), std::string(16, 'x')) << "a missing symbol leaves the buffer alone";
  }
  EXPECT_EQ(symbols(), std::vector<std::string>{"SBER"});
}

TEST_F(DataFiles, ADeleteFailureTextIsCutToTheBuffer) {
  make_security(folder, "SBER", 'D', 0, {});
  watching watch;
  // Forces the library's delete to fail with kSecurityInUse.
  watch.library.delete_result = msfl::kSecurityInUse;
  set_last_error("earlier");
  char text[16];
  std::memset(text, 'x', sizeof text);
  // With a size of 8, seven characters of the failure text plus a terminator are written, and byte
  // 8 stays untouched. The failure appears only in the buffer: last_error keeps its earlier text
  // and no box is shown. The folder is still closed.
  EXPECT_EQ(DeleteDataFile(folder.c_str(), "SBER", 'D', 0, text, 8), 0);
  EXPECT_EQ(std::string(text), MsflResultText(msfl::kSecurityInUse).substr(0, 7));
  EXPECT_EQ(text[8], 'x') << "nothing beyond the given size";
  EXPECT_EQ(last_error(), "earlier");
  EXPECT_TRUE(shown_boxes().shown().empty());
  EXPECT_EQ(watch.library.close_calls, 1);

  std::memset(text, 'x', sizeof text);
  // A size of 0 writes nothing, and a null buffer with a size of 8 still just returns 0.
  EXPECT_EQ(DeleteDataFile(folder.c_str(), "SBER", 'D', 0, text, 0), 0);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(DeleteDataFile(folder.c_str(), "SBER", 'D', 0, nullptr, 8), 0);
}

TEST_F(DataFiles, AFolderThatCannotBeOpenedIsReportedToTheDeleter) {
  char text[100] = {};
  // Unlike create, delete never makes the folder; it reports kNoFolder and leaves the path absent.
  EXPECT_EQ(DeleteDataFile((temp / "missing").c_str(), "SBER", 'D', 0, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), MsflResultText(msfl::kNoFolder));
  EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

TEST_F(DataFiles, AFolderThatNeedsRepairIsRepairedForCreateAndClosedAfterDelete) {
  // The sample holds four securities in a folder that needs repair.
  folder = temp.copy_sample_needing_repair("equis_b");
  watching watch;
  char text[100] = {};
  // Delete reports kRepairNeeded without repairing, and still closes the folder it opened. Create,
  // below, repairs the folder once and then adds, giving four plus SBER.
  EXPECT_EQ(DeleteDataFile(folder.c_str(), ".DJX", 'D', 0, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), MsflResultText(msfl::kRepairNeeded));
  EXPECT_EQ(watch.library.repair_calls, 0);
  EXPECT_EQ(watch.library.close_calls, 1) << "the folder the library opened is closed again";

  EXPECT_EQ(CreateDataFile(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1) << last_error();
  EXPECT_EQ(watch.library.repair_calls, 1);
  EXPECT_EQ(watch.library.close_calls, 2);
  const auto found = symbols();
  ASSERT_EQ(found.size(), 5u);
  EXPECT_NE(std::find(found.begin(), found.end(), "SBER"), found.end());
}

// Sorted, so comparisons do not depend on the directory's listing order.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The host names folders in the ANSI code page (Windows-1251 in these tests);
// on disk the same names are UTF-8.
TEST_F(DataFiles, AFolderNamedInTheAnsiCodePageIsTheFileSystemsFolderOfThatName) {
  // The literals are UTF-8. The ASSERT_NE below shows that the ANSI form really differs, so the
  // test exercises the conversion.
  const std::string parent = temp / "Данные";
  const std::string onDisk = parent + "/папка с пробелами";
  std::filesystem::create_directories(parent);
  std::filesystem::rename(temp.copy_sample_needing_repair("equis_b"), onDisk);
  const std::string ansi = vexil::utf8_to_ansi(onDisk);
  ASSERT_NE(ansi, onDisk);
  folder = ansi;

  // Create repairs the folder and adds to it; nothing is made beside it.
  ASSERT_EQ(CreateDataFile(ansi.c_str(), "Сбербанк", "SBER", 'D', 0), 1) << last_error();
  // Only the UTF-8 folder exists; no second folder was made under the ANSI bytes.
  EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"Данные"});
  EXPECT_EQ(entries(parent), std::vector<std::string>{"папка с пробелами"});
  const auto found = symbols();
  ASSERT_EQ(found.size(), 5u);
  // The position of SBER in portfolio order, which opened_security and stored_bars take as the
  // security's index.
  const auto sber = static_cast<unsigned>(std::find(found.begin(), found.end(), "SBER") - found.begin());
  ASSERT_LT(sber, 5u);

  // Scan and update: the portfolio keeps the host's text as its path.
  {
    opened_security security(ansi, sber);
    ASSERT_NE(security.file(), nullptr);
    EXPECT_EQ(std::string(security.portfolio()->GetPath()), ansi);
    ASSERT_EQ(security.file()->Load(), 1);
    const PriceRec bar{20160504, 0, 1.5f, 2, 1, 1.75f, 1500, 0, 0};
    ASSERT_EQ(security.file()->AddRecord(&bar), 1);
    // A result of zero or more counts as success here.
    EXPECT_GE(security.file()->Save(), 0);
  }
  const auto bars = stored_bars(ansi, sber);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].date, 20160504);

  // Delete.
  char text[100] = {};
  EXPECT_EQ(DeleteDataFile(ansi.c_str(), "SBER", 'D', 0, text, sizeof text), 1) << text;
  // Deleting through the ANSI path removes SBER and leaves the sample's four securities.
  EXPECT_EQ(symbols().size(), 4u);

  // A new folder below an existing one is made under its UTF-8 name.
  const std::string made = parent + "/новая";
  // The missing last folder is created under its UTF-8 name beside the existing one, with a MASTER
  // file in it.
  ASSERT_EQ(CreateDataFile(vexil::utf8_to_ansi(made).c_str(), "Газпром", "GAZP", 'D', 0), 1) << last_error();
  EXPECT_TRUE(std::filesystem::exists(made + "/MASTER"));
  EXPECT_EQ(entries(parent), (std::vector<std::string>{"новая", "папка с пробелами"}));
}

}  // namespace
}  // namespace quillon::test
