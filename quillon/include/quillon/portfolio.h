#pragma once
// Data folders: a portfolio is one opened MetaStock data folder with the
// descriptions of its securities; a group keeps one portfolio per folder path
// (compared byte by byte) so that each folder is opened once. Both are
// destroyed only through Release.

#include "quillon/meta_file.h"
#include "quillon/security_rec.h"

class IMetaStockPortfolio {
 public:
  // Closes the folder opened before and opens the one at path. 1 on success;
  // 0 for a null path or a folder that cannot be opened (then it holds no securities).
  virtual int Open(const char* path) = 0;
  virtual const char* GetPath() = 0;
  // Number of securities.
  virtual int GetCount() = 0;
  // Writes the index byte, name, symbol, periodicity, interval and dates of a
  // security; 0 when index is not below the count or out is null.
  virtual int GetSecurityInfo(unsigned index, SecurityRec* out) = 0;
  // A new price file of that security (released by the caller); null when
  // index is not below the count. It needs the folder open for its reads and writes.
  virtual IMetaFile* OpenFile(unsigned index) = 0;
  // Closes the folder. Returns 1.
  virtual int Close() = 0;
  virtual void Reserved() = 0;
  // The group's next and previous portfolio in path order; null at either
  // end and for a portfolio without a group.
  virtual IMetaStockPortfolio* GetNext() = 0;
  virtual IMetaStockPortfolio* GetPrev() = 0;
  // A portfolio of a group leaves it; the portfolio is destroyed and its folder closed.
  virtual void Release() = 0;

 protected:
  virtual ~IMetaStockPortfolio() = default;
};

class IMetaStockPortfolioGroup {
 public:
  // The portfolio of that path, opened on first use. A folder that cannot be
  // opened still gets a portfolio (with no securities); null only for a null
  // path or when memory runs out.
  virtual IMetaStockPortfolio* Open(const char* path) = 0;
  // The portfolio with the smallest path; null when the group is empty.
  virtual IMetaStockPortfolio* GetFirst() = 0;
  // The portfolio of exactly that path, or null.
  virtual IMetaStockPortfolio* Find(const char* path) = 0;
  // Takes the portfolio out of the group and releases it (its folder closes).
  virtual void Remove(IMetaStockPortfolio* portfolio) = 0;
  // Releases every portfolio of the group, then the group.
  virtual void Release() = 0;

 protected:
  virtual ~IMetaStockPortfolioGroup() = default;
};
