// libQuillon.so as a host sees it: loaded with dlopen, used only through its
// exports and the interfaces they hand out.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillon/exports.h"
#include "test_data.h"

namespace quillon::test {
namespace {

// Runs body with standard error going to a file; returns what was written.
template <typename F>
std::string standard_error_of(F body) {
  // The folder lives until the function returns, so the captured file can still be read after the
  // descriptors are restored.
  temp_folder temp;
  const std::string path = temp / "stderr";
  const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  // Descriptor 2 is duplicated first so it can be put back; otherwise every later test would write
  // its errors into this file.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  // Anything written to descriptor 2 lands in the file, including output from inside the loaded
  // library.
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  // Read only after the file is closed, so every write made through descriptor 2 has been done.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs first, before any other test has loaded the library.
TEST(FreshLibrary, StartsWithBoxesOnAndNoLastError) {
  // RTLD_NOLOAD finds the library only if it is already loaded; then its start-up state can no
  // longer be observed, so the test is skipped.
  if (void* loaded = ::dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    GTEST_SKIP() << "the library is loaded already";
  }
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached only
  // through dlsym.
  void* library = ::dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const auto getLastError = reinterpret_cast<decltype(&MSGetLastError)>(::dlsym(library, "MSGetLastError"));
  const auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(::dlsym(library, "CreateMetastockDataFile"));
  // The buffer starts non-empty, so an empty result proves that the call wrote the terminator.
  char text[8] = "x";
  getLastError(text, sizeof text);
  EXPECT_STREQ(text, "");

  temp_folder temp;
  const std::string folder = temp / "data";
  // Creating a file works right after dlopen, with no start call from the host.
  EXPECT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1) << "the file library is started at load";
  // The second create of the same symbol fails, and because boxes are on by default its report
  // reaches standard error.
  EXPECT_NE(standard_error_of([&] { create(folder.c_str(), "Sberbank", "SBER", 'D', 0); }), "");
  ::dlclose(library);
}

class Library : public ::testing::Test {
 protected:
  // One load is shared by every test of the suite, so state set through the exports, such as the
  // GUI flag, carries over from test to test.
  static void SetUpTestSuite() {
    s_library = ::dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(s_library, nullptr) << ::dlerror();
  }
  static void TearDownTestSuite() {
    if (s_library) ::dlclose(s_library);
    s_library = nullptr;
  }

  // Pointers are resolved again for each test; a missing symbol is a non-fatal failure and leaves
  // that pointer null.
  void SetUp() override {
    ASSERT_NE(s_library, nullptr);
    setGUI = bind<decltype(&SetGUI)>("SetGUI");
    getLastError = bind<decltype(&MSGetLastError)>("MSGetLastError");
    newPortfolio = bind<decltype(&NewMetaStockPortfolio)>("NewMetaStockPortfolio");
    newGroup = bind<IMetaStockPortfolioGroup* (*)(int)>("NewMetaStockPortfolioGroup");
    refresh = bind<decltype(&RefreshMetastockCharts)>("RefreshMetastockCharts");
    create = bind<decltype(&CreateMetastockDataFile)>("CreateMetastockDataFile");
    remove = bind<decltype(&DeleteMetastockDataFile)>("DeleteMetastockDataFile");
    // Boxes are off by default so failures stay silent; a test that checks the output turns them
    // on itself.
    setGUI(0);
  }

  template <typename F>
  static F bind(const char* name) {
    void* symbol = ::dlsym(s_library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }

  std::string last_error() {
    // The export cuts a longer text to fit the buffer size it is given.
    char text[512];
    getLastError(text, sizeof text);
    return text;
  }

  // Every record of one security, through a fresh group.
  std::vector<PriceRec> stored_bars(const std::string& folder, unsigned index) {
    std::vector<PriceRec> bars;
    IMetaStockPortfolioGroup* group = newGroup(0);
    IMetaStockPortfolio* portfolio = group->Open(folder.c_str());
    // OpenFile gives null for an index past the end, which leaves the vector empty.
    if (IMetaFile* file = portfolio->OpenFile(index)) {
      EXPECT_EQ(file->Load(), 1) << (file->GetLastError() ? file->GetLastError() : "");
      PriceRec rec{};
      // Reads until GetRecord stops returning 1, so the count comes from the stored records, not
      // from GetCount.
      for (int i = 0; file->GetRecord(i, &rec) == 1; ++i) bars.push_back(rec);
      file->Release();
    }
    group->Release();
    return bars;
  }

  // Adds the bars to one security and saves them, through a fresh group.
  void add_bars(const std::string& folder, unsigned index, const std::vector<PriceRec>& bars) {
    IMetaStockPortfolioGroup* group = newGroup(0);
    // Open is chained without a check because a group hands out a portfolio even for a missing
    // folder; only the file can be null.
    IMetaFile* file = group->Open(folder.c_str())->OpenFile(index);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Load(), 1);
    for (const PriceRec& rec : bars) EXPECT_EQ(file->AddRecord(&rec), 1);
    // Save reports success with a non-negative value; the last error is printed to explain a
    // failure.
    EXPECT_GE(file->Save(), 0) << last_error();
    file->Release();
    group->Release();
  }

  // Declared inline so the static pointer needs no separate definition outside the class.
  static inline void* s_library = nullptr;
  decltype(&SetGUI) setGUI = nullptr;
  decltype(&MSGetLastError) getLastError = nullptr;
  decltype(&NewMetaStockPortfolio) newPortfolio = nullptr;
  IMetaStockPortfolioGroup* (*newGroup)(int) = nullptr;  // hosts pass one argument, which is ignored
  decltype(&RefreshMetastockCharts) refresh = nullptr;
  decltype(&CreateMetastockDataFile) create = nullptr;
  decltype(&DeleteMetastockDataFile) remove = nullptr;
  // Each test gets its own temporary folder.
  temp_folder temp;
};

TEST_F(Library, OnlyTheExportsAreVisible) {
  const std::vector<const char*> exports = {"SetGUI", "MSGetLastError", "NewMetaStockPortfolio",
                                            "NewMetaStockPortfolioGroup", "RefreshMetastockCharts",
                                            "CreateMetastockDataFile", "DeleteMetastockDataFile"};
  // Each export must resolve by its plain C name.
  for (const char* name : exports) EXPECT_NE(::dlsym(s_library, name), nullptr) << name;
#if QUILLON_WITH_DBC
  EXPECT_NE(::dlsym(s_library, "NewDBCFeeder"), nullptr);
#endif
  // The library's own functions and its copy of the file library stay inside.
  for (const char* hidden : {"_ZN7quillon16ReportMsflResultEi", "_ZN4msfl10InitialiseEj", "_ZN4msfl7ShutDownEv"})
    EXPECT_EQ(::dlsym(s_library, hidden), nullptr) << hidden;
  refresh();  // no MetaStock runs here: nothing happens
}

TEST_F(Library, FailuresAreShownUntilTheHostSwitchesBoxesOff) {
  const std::string folder = temp / "data";
  ASSERT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1);
  setGUI(1);
  // With boxes on, the failure is written to standard error as the title, a colon and space, the
  // text and a newline.
  EXPECT_EQ(standard_error_of([&] { EXPECT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 0); }),
            "Create Metastock File Failed: Such security always exists. Symbol=SBER \n");
  setGUI(0);
  // With boxes off the same failure writes nothing, yet the last error still holds its text.
  EXPECT_EQ(standard_error_of([&] { EXPECT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 0); }), "");
  EXPECT_EQ(last_error(), "Such security always exists. Symbol=SBER ");
}

TEST_F(Library, TheLastErrorIsCopiedIntoTheBufferItFits) {
  // Creating the same symbol twice leaves a known text in the last error to copy out.
  ASSERT_EQ(create((temp / "data").c_str(), "Sberbank", "SBER", 'D', 0), 1);
  ASSERT_EQ(create((temp / "data").c_str(), "Sberbank", "SBER", 'D', 0), 0);
  const std::string text = "Such security always exists. Symbol=SBER ";
  struct copy_case {
    unsigned size;
    std::string copied;
  };
  // Size 1 copies only the terminator, size 8 copies 7 characters, a size equal to the text length
  // drops its last character, and one more byte fits the whole text.
  for (const copy_case& c : {copy_case{1, ""}, copy_case{8, text.substr(0, 7)},
                             copy_case{static_cast<unsigned>(text.size()), text.substr(0, text.size() - 1)},
                             copy_case{static_cast<unsigned>(text.size() + 1), text}}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    getLastError(buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.copied) << c.size;
    // The byte at the given size lies past the region the call may write, so it must still hold
    // the fill.
    EXPECT_EQ(buffer[c.size], 'x') << "nothing beyond the given size";
  }
  char untouched = 'x';
  // A zero size writes nothing, not even a terminator.
  getLastError(&untouched, 0);
  EXPECT_EQ(untouched, 'x');
  // A null buffer with a non-zero size is passed, and the call is expected to return without
  // writing.
  getLastError(nullptr, 8);
}

TEST_F(Library, WrittenFilesReadBackThroughAFreshOpen) {
  const std::string folder = temp / "data";
  ASSERT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1);
  ASSERT_EQ(create(folder.c_str(), "Gazprom 5 min", "GAZP", 'I', 5), 1);
  // Dates are YYYYMMDD and the daily bars cross a year boundary; the two intraday bars share a
  // date and differ only in their third value.
  const std::vector<PriceRec> daily = {bar(19991231, 10.5f), bar(20000103, 11.25f), bar(20000104, 12.75f)};
  const std::vector<PriceRec> intraday = {bar(20240102, 150.5f, 1000000), bar(20240102, 151.f, 1005000)};
  add_bars(folder, 0, daily);
  add_bars(folder, 1, intraday);

  // Each security is read back through a new group, so its bars come from the saved files and not
  // from objects still open.
  for (auto [index, expected] : {std::pair{0u, daily}, std::pair{1u, intraday}}) {
    const auto bars = stored_bars(folder, index);
    ASSERT_EQ(bars.size(), expected.size());
    for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_TRUE(same_bar(bars[i], expected[i])) << index << ":" << i;
  }

  // A portfolio made outside any group opens the folder by itself.
  IMetaStockPortfolio* portfolio = newPortfolio(nullptr);
  ASSERT_EQ(portfolio->Open(folder.c_str()), 1);
  SecurityRec rec{};
  ASSERT_EQ(portfolio->GetSecurityInfo(1, &rec), 1);
  EXPECT_STREQ(rec.symbol, "GAZP");
  EXPECT_STREQ(rec.name, "Gazprom 5 min");
  EXPECT_EQ(rec.periodicity, 'I');
  EXPECT_EQ(rec.interval, 5);
  // After the bars were saved, the summary's first date is that of the first intraday bar.
  EXPECT_EQ(rec.firstDate, 20240102);
  portfolio->Release();

  char text[64] = {};
  // Deleting by symbol, periodicity and interval succeeds once, and the buffer takes any message;
  // the second call finds nothing and returns 0, while security 0 keeps all its bars.
  EXPECT_EQ(remove(folder.c_str(), "GAZP", 'I', 5, text, sizeof text), 1) << text;
  EXPECT_EQ(remove(folder.c_str(), "GAZP", 'I', 5, text, sizeof text), 0);
  EXPECT_EQ(stored_bars(folder, 0).size(), daily.size());
}

// A bar appended to a security of a real folder: every old bar is still there.
struct SampleCase {
  const char* folder;
  unsigned index;
  PriceRec added;
};

// Reuses the loaded library and helpers of the Library fixture and adds a parameter.
class SampleFolder : public Library, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleFolder, KeepsItsBarsWhenOneIsAppended) {
  // Works on a copy of the sample folder, so the stored sample is left unchanged.
  const std::string folder = temp.copy_sample(GetParam().folder);
  const auto before = stored_bars(folder, GetParam().index);
  ASSERT_FALSE(before.empty());
  add_bars(folder, GetParam().index, {GetParam().added});
  const auto after = stored_bars(folder, GetParam().index);
  // Exactly one more bar: every earlier bar unchanged in its place and the new one last.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(same_bar(after[i], before[i])) << "bar " << i;
  EXPECT_TRUE(same_bar(after.back(), GetParam().added));
}

// Securities 1 and 3 of equis_b last hold bars dated 20111227, so each added bar comes one day
// after the stored ones.
INSTANTIATE_TEST_SUITE_P(Library, SampleFolder,
                         ::testing::Values(SampleCase{"equis_b", 1, bar(20111228, 3150.25f)},
                                           SampleCase{"equis_b", 3, bar(20111228, 8400.5f)},
                                           SampleCase{"stooq_intraday", 0, bar(20131122, 9.125f, 1730000)}));

}  // namespace
}  // namespace quillon::test
