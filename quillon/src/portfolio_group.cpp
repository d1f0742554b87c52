#include "portfolio_group.h"

#include <algorithm>
#include <new>

#include "portfolio.h"

namespace quillon {

CMetaStockPortfolioGroup::CMetaStockPortfolioGroup() : m_lock(std::make_shared<Common::CLock>()) {}

IMetaStockPortfolio* CMetaStockPortfolioGroup::Open(const char* path) {
  if (!path) return nullptr;
  Common::CLocker locker(m_lock.get(), true);
  IMetaStockPortfolio* portfolio = nullptr;
  try {
    const std::string key = path;
    if (auto found = m_portfolios.find(key); found != m_portfolios.end()) return found->second;
    portfolio = new CMetaStockPortfolio(this);
    m_portfolios.emplace(key, portfolio);
  } catch (const std::bad_alloc&) {
    if (portfolio) portfolio->Release();  // not in the map: it only deletes itself
    return nullptr;
  }
  // A folder that cannot be opened still keeps its portfolio, with no securities.
  portfolio->Open(path);
  return portfolio;
}

IMetaStockPortfolio* CMetaStockPortfolioGroup::GetFirst() {
  Common::CLocker locker(m_lock.get(), true);
  return m_portfolios.empty() ? nullptr : m_portfolios.begin()->second;
}

IMetaStockPortfolio* CMetaStockPortfolioGroup::Find(const char* path) {
  if (!path) return nullptr;
  Common::CLocker locker(m_lock.get(), true);
  auto found = m_portfolios.find(path);
  return found == m_portfolios.end() ? nullptr : found->second;
}

void CMetaStockPortfolioGroup::Remove(IMetaStockPortfolio* portfolio) {
  if (!portfolio) return;
  {
    Common::CLocker locker(m_lock.get(), true);
    auto found = m_portfolios.find(portfolio->GetPath());
    // A portfolio opened again on another path is still stored under its first one.
    if (found == m_portfolios.end() || found->second != portfolio)
      found = std::find_if(m_portfolios.begin(), m_portfolios.end(),
                           [portfolio](const auto& entry) { return entry.second == portfolio; });
    if (found != m_portfolios.end()) m_portfolios.erase(found);
  }
  // Still owned, it comes back here once more and then deletes itself.
  portfolio->Release();
}

void CMetaStockPortfolioGroup::Release() {
  const std::shared_ptr<Common::CLock> lock = m_lock;
  {
    Common::CLocker locker(lock.get(), true);
    // Taken out first: each release comes back through Remove.
    std::map<std::string, IMetaStockPortfolio*, std::less<>> portfolios;
    portfolios.swap(m_portfolios);
    for (auto& [path, portfolio] : portfolios) portfolio->Release();
  }
  delete this;
}

IMetaStockPortfolio* CMetaStockPortfolioGroup::Next(const std::string& path) {
  Common::CLocker locker(m_lock.get(), true);
  auto found = m_portfolios.find(path);
  if (found == m_portfolios.end() || ++found == m_portfolios.end()) return nullptr;
  return found->second;
}

IMetaStockPortfolio* CMetaStockPortfolioGroup::Previous(const std::string& path) {
  Common::CLocker locker(m_lock.get(), true);
  auto found = m_portfolios.find(path);
  if (found == m_portfolios.end() || found == m_portfolios.begin()) return nullptr;
  return (--found)->second;
}

}  // namespace quillon
