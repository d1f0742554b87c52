#pragma once
// The host's open data folders, one portfolio per folder path (compared byte
// by byte), found again by path. One recursive lock guards the map.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/lock.h"
#include "quillon/portfolio.h"

namespace quillon {

class CMetaStockPortfolioGroup final : public IMetaStockPortfolioGroup {
 public:
  CMetaStockPortfolioGroup();

  IMetaStockPortfolio* Open(const char* path) override;
  IMetaStockPortfolio* GetFirst() override;
  IMetaStockPortfolio* Find(const char* path) override;
  void Remove(IMetaStockPortfolio* portfolio) override;
  void Release() override;

  // The portfolios after and before the one stored under path; null at the
  // ends and when path is not stored.
  IMetaStockPortfolio* Next(const std::string& path);
  IMetaStockPortfolio* Previous(const std::string& path);

 private:
  ~CMetaStockPortfolioGroup() override = default;

  // Looked up by the caller's text without copying it.
  std::map<std::string, IMetaStockPortfolio*, std::less<>> m_portfolios;
  std::shared_ptr<Common::CLock> m_lock;
};

}  // namespace quillon
