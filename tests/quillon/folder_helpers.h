// Data folders filled and read back through the library's own objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_file_actions.h"
#include "portfolio_group.h"
#include "quillon/portfolio.h"

namespace quillon::test {

// One security of a folder, opened through a group of its own; everything is
// released with the object, so each one is a fresh open.
class opened_security {
 public:
  opened_security(const std::string& folder, unsigned index) : m_group(new CMetaStockPortfolioGroup()) {
    m_portfolio = m_group->Open(folder.c_str());
    if (m_portfolio) m_file = m_portfolio->OpenFile(index);
  }
  ~opened_security() {
    if (m_file) m_file->Release();
    m_group->Release();
  }
  opened_security(const opened_security&) = delete;
  opened_security& operator=(const opened_security&) = delete;

  IMetaStockPortfolio* portfolio() const { return m_portfolio; }
  IMetaFile* file() const { return m_file; }

 private:
  IMetaStockPortfolioGroup* m_group;
  IMetaStockPortfolio* m_portfolio = nullptr;
  IMetaFile* m_file = nullptr;
};

// Every stored record of a security, through a fresh open.
inline std::vector<PriceRec> stored_bars(const std::string& folder, unsigned index = 0) {
  opened_security security(folder, index);
  std::vector<PriceRec> bars;
  if (!security.file() || security.file()->Load() != 1) {
    ADD_FAILURE() << "security " << index << " of " << folder << " does not load";
    return bars;
  }
  for (int i = 0; i < security.file()->GetCount(); ++i) {
    PriceRec rec{};
    if (security.file()->GetRecord(i, &rec) != 1) ADD_FAILURE() << "record " << i << " missing";
    bars.push_back(rec);
  }
  return bars;
}

// A new security at the end of the folder (made when missing) holding bars.
inline void make_security(const std::string& folder, const char* symbol, char periodicity, int interval,
                          const std::vector<PriceRec>& bars, const char* name = "Test security") {
  ASSERT_EQ(CreateDataFile(folder.c_str(), name, symbol, periodicity, interval), 1);
  if (bars.empty()) return;
  CMetaStockPortfolioGroup* group = new CMetaStockPortfolioGroup();
  IMetaStockPortfolio* portfolio = group->Open(folder.c_str());
  ASSERT_GT(portfolio->GetCount(), 0);
  IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(portfolio->GetCount() - 1));
  ASSERT_EQ(file->Load(), 1);
  for (const PriceRec& rec : bars) EXPECT_EQ(file->AddRecord(&rec), 1);
  EXPECT_GE(file->Save(), 0);
  file->Release();
  group->Release();
}

}  // namespace quillon::test
