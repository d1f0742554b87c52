// demo_data FOLDER LIBRARY_FOLDER
//
// Makes a MetaStock data folder with a few daily and intraday securities
// through libQuillon.so's exports, so that a demo run has data to show.
// Bars end yesterday. Exits 1 with a message when anything fails.

#include <dlfcn.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "quillon/exports.h"

namespace {

struct Security {
  const char* name;
  const char* symbol;
  char periodicity;
  int interval;
  float price;
};

int Ymd(std::time_t t) {
  std::tm day{};
  localtime_r(&t, &day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

template <typename F>
F Export(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_data FOLDER LIBRARY_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  void* library = ::dlopen((std::string(argv[2]) + "/libQuillon.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "demo_data: %s\n", ::dlerror());
    return 1;
  }
  Export<decltype(&SetGUI)>(library, "SetGUI")(0);
  auto create = Export<decltype(&CreateMetastockDataFile)>(library, "CreateMetastockDataFile");
  auto newGroup = Export<decltype(&NewMetaStockPortfolioGroup)>(library, "NewMetaStockPortfolioGroup");

  const Security securities[] = {{"Sberbank", "SBER", 'D', 0, 250.0f},
                                 {"Gazprom", "GAZP", 'D', 0, 160.0f},
                                 {"Sberbank 60 min", "SBER", 'I', 60, 252.0f}};
  for (const Security& s : securities) {
    if (!create(folder.c_str(), s.name, s.symbol, s.periodicity, s.interval)) {
      std::fprintf(stderr, "demo_data: cannot create %s in %s\n", s.symbol, folder.c_str());
      return 1;
    }
  }

  IMetaStockPortfolioGroup* group = newGroup();
  IMetaStockPortfolio* portfolio = group->Open(folder.c_str());
  const std::time_t yesterday = std::time(nullptr) - 86400;
  for (int index = 0; index < portfolio->GetCount(); ++index) {
    SecurityRec info{};
    portfolio->GetSecurityInfo(static_cast<unsigned>(index), &info);
    IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(index));
    if (file == nullptr || !file->Load()) {
      std::fprintf(stderr, "demo_data: cannot open security %d\n", index);
      return 1;
    }
    const Security& s = securities[index < 3 ? index : 0];
    float price = s.price;
    if (info.periodicity == 'I') {
      for (int hour = 10; hour <= 18; ++hour) {
        price += (hour % 3 == 0 ? -0.8f : 0.6f);
        PriceRec bar{Ymd(yesterday), hour * 100000, price, price + 1, price - 1, price + 0.3f, 1000.0f * hour, 0, 0};
        file->AddRecord(&bar);
      }
    } else {
      for (int day = 30; day >= 0; --day) {
        price += (day % 4 == 0 ? -2.5f : 1.5f);
        PriceRec bar{Ymd(yesterday - day * 86400), 0, price, price + 3, price - 3, price + 1, 100000.0f + day, 0, 0};
        file->AddRecord(&bar);
      }
    }
    if (file->Save() < 0) {
      std::fprintf(stderr, "demo_data: cannot save security %d: %s\n", index, file->GetLastError());
      return 1;
    }
    file->Release();
  }
  group->Release();
  std::printf("%s\n", folder.c_str());
  return 0;
}
