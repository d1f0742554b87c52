/*
 * Declares the portfolio for one data folder, which a group creates with a pointer back to itself.
 * Its destructor is private, so it is destroyed only through Release, which both the group's
 * Remove and its Release call.
 */
#pragma once
// One MetaStock data folder, opened through the file library, with the
// descriptions of all its securities.

#include <cstdint>
#include <string>
#include <vector>

#include "msfl/msfl.h"
#include "quillon/portfolio.h"

namespace quillon {

class CMetaStockPortfolioGroup;

class CMetaStockPortfolio final : public IMetaStockPortfolio {
 public:
  explicit CMetaStockPortfolio(IMetaStockPortfolioGroup* owner) noexcept : m_owner(owner) {}

  // The group calls this after storing the portfolio under path and ignores the result, so a
  // folder that fails to open stays listed.
  int Open(const char* path) override;
  const char* GetPath() override;
  int GetCount() override;
  int GetSecurityInfo(unsigned index, SecurityRec* out) override;
  IMetaFile* OpenFile(unsigned index) override;
  int Close() override;
  void Reserved() override;
  IMetaStockPortfolio* GetNext() override;
  IMetaStockPortfolio* GetPrev() override;
  void Release() override;

 private:
  ~CMetaStockPortfolio() override;

  int OpenFolder(const char* path);
  CMetaStockPortfolioGroup* Group() const noexcept;

  IMetaStockPortfolioGroup* m_owner;
  std::string m_path;
  msfl::FolderNumber m_folder = 0;
  std::uint32_t m_count = 0;
  std::vector<msfl::SecurityHandle> m_handles;
  std::vector<SecurityInfo> m_descriptions;
};

}  // namespace quillon
