// libGelvo.so and libQuillon.so in one process: each keeps its own copy of
// the framework, so neither can see or replace the other's framework state.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillon/exports.h"
#include "test_data.h"

namespace quillon::test {
namespace {

struct dynamic_symbol {
  std::string name;
  unsigned char binding;
  bool defined;
};

// The dynamic symbol table of a shared library file.
std::vector<dynamic_symbol> dynamic_symbols(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<dynamic_symbol> symbols;
  if (bytes.size() < sizeof(Elf64_Ehdr)) {
    ADD_FAILURE() << path << " is no ELF file";
    return symbols;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr names = section(table.sh_link);
    for (std::size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      symbols.push_back({bytes.data() + names.sh_offset + symbol.st_name,
                         static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info)), symbol.st_shndx != SHN_UNDEF});
    }
  }
  EXPECT_FALSE(symbols.empty()) << path;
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
