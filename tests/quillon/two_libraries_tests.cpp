// libGelvo.so and libQuillon.so in one process: each keeps its own copy of
// the framework, so neither can see or replace the other's framework state.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamic_symbols.h"
#include "quillon/exports.h"
#include "test_data.h"

namespace quillon::test {
namespace {

using lumero::test::dynamic_symbol;

std::vector<dynamic_symbol> dynamic_symbols(const char* path) {
  std::vector<dynamic_symbol> symbols = lumero::test::dynamic_symbols(path);
  EXPECT_FALSE(symbols.empty()) << "no dynamic symbols read from " << path;
  return symbols;
}

bool names_framework(const std::string& name) { return name.find("5vexil") != std::string::npos; }

TEST(TwoLibraries, QuillonNeitherSharesNorBorrowsFrameworkSymbols) {
  for (const dynamic_symbol& symbol : dynamic_symbols(QUILLON_LIBRARY))
    EXPECT_FALSE(names_framework(symbol.name)) << symbol.name << (symbol.defined ? " exported" : " imported");
}

TEST(TwoLibraries, NoFrameworkSymbolIsMergedAcrossLibraries) {
  // Unique symbols are bound to one copy per process, whichever library defines them.
  for (const char* path : {GELVO_LIBRARY, QUILLON_LIBRARY})
    for (const dynamic_symbol& symbol : dynamic_symbols(path))
      EXPECT_FALSE(symbol.binding == STB_GNU_UNIQUE && names_framework(symbol.name)) << path << ": " << symbol.name;
}

TEST(TwoLibraries, QuillonWorksBesideGelvoLoadedForEveryone) {
  // Gelvo's exports are made visible to every later library: none of them may bind Quillon's framework.
  void* gelvo = ::dlopen(GELVO_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(gelvo, nullptr) << ::dlerror();
  void* quillon = ::dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(quillon, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(gelvo, "NewIGelvo"), nullptr);
  for (const dynamic_symbol& symbol : dynamic_symbols(GELVO_LIBRARY)) {
    if (symbol.defined && names_framework(symbol.name)) {
      EXPECT_EQ(::dlsym(quillon, symbol.name.c_str()), nullptr) << symbol.name;
    }
  }

  // Quillon's own framework copy carries its price records.
  const auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(::dlsym(quillon, "CreateMetastockDataFile"));
  const auto newGroup =
      reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(::dlsym(quillon, "NewMetaStockPortfolioGroup"));
  ASSERT_TRUE(create && newGroup);
  temp_folder temp;
  const std::string folder = temp / "data";
  ASSERT_EQ(create(folder.c_str(), "Sberbank", "SBER", 'D', 0), 1);
  IMetaStockPortfolioGroup* group = newGroup();
  IMetaFile* file = group->Open(folder.c_str())->OpenFile(0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Load(), 1);
  const PriceRec rec = bar(20240102, 10);
  EXPECT_EQ(file->AddRecord(&rec), 1);
  EXPECT_GE(file->Save(), 0);
  EXPECT_EQ(file->Load(), 1);
  PriceRec back{};
  EXPECT_EQ(file->GetRecord(0, &back), 1);
  EXPECT_TRUE(same_bar(back, rec));
  file->Release();
  group->Release();
  // Like the program, the test keeps both libraries until the process ends.
}

}  // namespace
}  // namespace quillon::test
