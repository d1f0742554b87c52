#pragma once
// A portfolio that is only its folder's path: a data folder without securities, for fake groups.

#include <string>
#include <utility>

#include "quillon/portfolio.h"

namespace lumero::test {

class PathPortfolio final : public IMetaStockPortfolio {
 public:
  explicit PathPortfolio(std::string path) : path_(std::move(path)) {}
  ~PathPortfolio() override = default;
  int Open(const char*) override { return 1; }
  const char* GetPath() override { return path_.c_str(); }
  int GetCount() override { return 0; }
  int GetSecurityInfo(unsigned, SecurityRec*) override { return 0; }
  IMetaFile* OpenFile(unsigned) override { return nullptr; }
  int Close() override { return 1; }
  void Reserved() override {}
  IMetaStockPortfolio* GetNext() override { return nullptr; }
  IMetaStockPortfolio* GetPrev() override { return nullptr; }
  void Release() override {}

 private:
  std::string path_;
};

}  // namespace lumero::test
