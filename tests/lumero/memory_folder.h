// A data folder held in memory, as the group of one open folder: empty daily
// securities S0, S1, ... that a history run writes into without the file
// library, so that runs over thousands of securities cost little.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quillon/portfolio.h"

namespace lumero::test {

// The group holds one folder; Open succeeds only for that folder's exact path, and GetFirst and
// Find return it only while it is open, so a caller must Open before either of them works.
class MemoryFolder final : public IMetaStockPortfolioGroup {
 public:
  struct Security {
    SecurityRec info{};
    std::vector<PriceRec> bars;
  };

  // Each security i gets the name "Security S<i>" and the symbol "S<i>", cut by snprintf to the
  // record's field sizes, with daily periodicity and no bars.
  MemoryFolder(std::string path, int securities) : folder_(std::move(path)) {
    for (int i = 0; i < securities; ++i) {
      Security s;
      std::snprintf(s.info.name, sizeof s.info.name, "Security S%d", i);
      std::snprintf(s.info.symbol, sizeof s.info.symbol, "S%d", i);
      s.info.periodicity = 'D';
      folder_.securities.push_back(s);
    }
  }
  const Security& At(int index) const { return folder_.securities.at(static_cast<std::size_t>(index)); }

  IMetaStockPortfolio* Open(const char* path) override {
    // A null or different path leaves the group closed, even if it was open before.
    open_ = path != nullptr && path == folder_.path;
    return open_ ? &folder_ : nullptr;
  }
  IMetaStockPortfolio* GetFirst() override { return open_ ? &folder_ : nullptr; }
  IMetaStockPortfolio* Find(const char* path) override {
    return open_ && path != nullptr && path == folder_.path ? &folder_ : nullptr;
  }
  void Remove(IMetaStockPortfolio*) override { open_ = false; }
  void Release() override { open_ = false; }

 private:
  // A security's bars as loaded, added to and saved: the bars of a later date follow.
  class File final : public IMetaFile {
   public:
    explicit File(Security& security) : security_(security) {}
    // Load works on a copy of the security's bars; added records reach the security only when Save
    // copies them back.
    int Load() override {
      loaded_ = security_.bars;
      return 1;
    }
    int Save() override {
      security_.bars = loaded_;
      return 0;
    }
    int Clear() override {
      loaded_.clear();
      return 1;
    }
    int GetCount() override { return static_cast<int>(loaded_.size()); }
    int GetRecord(int index, PriceRec* out) override {
      if (index < 0 || index >= GetCount() || out == nullptr) return 0;
      *out = loaded_[static_cast<std::size_t>(index)];
      return 1;
    }
    int AddRecord(const PriceRec* record) override {
      // Records must come in date order: an earlier date is refused, the same date replaces the
      // last bar, a later one is appended. With dates 5 and 7 loaded, adding 7 replaces the second
      // bar, 6 is refused and 9 becomes a third bar.
      if (!loaded_.empty() && record->date < loaded_.back().date) return 0;
      if (!loaded_.empty() && record->date == loaded_.back().date)
        loaded_.back() = *record;
      else
        loaded_.push_back(*record);
      return 1;
    }
    int GetInfo(SecurityRec* out) override {
      if (out != nullptr) *out = security_.info;
      return out != nullptr ? 1 : 0;
    }
    int IsValid() override { return 1; }
    const char* GetLastError() override { return nullptr; }
    // OpenFile creates each File with new, so Release deletes it and must be called once per
    // opened file.
    void Release() override { delete this; }

   private:
    // This points into folder_.securities, which only the constructor fills, so the reference
    // stays valid while the group lives.
    Security& security_;
    std::vector<PriceRec> loaded_;
  };

  struct Folder final : IMetaStockPortfolio {
    explicit Folder(std::string folder) : path(std::move(folder)) {}
    int Open(const char*) override { return 0; }
    const char* GetPath() override { return path.c_str(); }
    int GetCount() override { return static_cast<int>(securities.size()); }
    int GetSecurityInfo(unsigned index, SecurityRec* out) override {
      if (index >= securities.size() || out == nullptr) return 0;
      *out = securities[index].info;
      return 1;
    }
    IMetaFile* OpenFile(unsigned index) override {
      return index < securities.size() ? new File(securities[index]) : nullptr;
    }
    int Close() override { return 1; }
    void Reserved() override {}
    IMetaStockPortfolio* GetNext() override { return nullptr; }
    IMetaStockPortfolio* GetPrev() override { return nullptr; }
    // Does nothing, because the folder is a member of the group and is never freed on its own.
    void Release() override {}

    std::string path;
    std::vector<Security> securities;
  };

  Folder folder_;
  bool open_ = false;
};

}  // namespace lumero::test
