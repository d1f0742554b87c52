/*
 * Owns one msfl session, from Initialise in the constructor to CloseFolder and ShutDown in the
 * destructor. Create must run first: it opens the folder with creation, adds each security, and
 * writes its bars under a write lock before flushing and unlocking. Create also remembers each
 * handle by symbol. Lock and Read look a symbol up in that map, and at() throws for a symbol
 * Create never added.
 */
#pragma once
// A data folder written and read through our own file library, as another
// program sharing it sees it: its own copy of the library, its own locks.
// And the bars the tests store and compare.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "msfl/msfl.h"

namespace lumero::test {

class OtherProgramsFolder {
 public:
  struct Security {
    std::string name;
    std::string symbol;
    char periodicity;
    int interval;
    std::vector<PriceRec> bars;
  };

  OtherProgramsFolder() { EXPECT_EQ(msfl::Initialise(msfl::kApiVersion), msfl::kOk); }
  ~OtherProgramsFolder() {
    if (number_ != 0) msfl::CloseFolder(number_);
    msfl::ShutDown();
  }
  void Create(const std::string& path, const std::vector<Security>& securities) {
    ASSERT_EQ(msfl::OpenFolder(path.c_str(), &number_, msfl::kOpenCreate), msfl::kOk);
    for (const Security& s : securities) {
      SecurityInfo info{};
      info.size = sizeof info;
      std::strncpy(info.name, s.name.c_str(), sizeof info.name - 1);
      std::strncpy(info.symbol, s.symbol.c_str(), sizeof info.symbol - 1);
      info.periodicity = s.periodicity;
      info.interval = static_cast<std::uint16_t>(s.interval);
      ASSERT_EQ(msfl::AddSecurity(number_, &info, 0), msfl::kOk) << s.symbol;
      ASSERT_EQ(msfl::LockSecurity(info.handle, msfl::kLockWrite), msfl::kOk);
      for (const PriceRec& bar : s.bars) ASSERT_EQ(msfl::WriteRecord(info.handle, &bar, msfl::kReplaceOrInsert), msfl::kOk);
      msfl::WriteSummary summary{};
      summary.size = sizeof summary;
      ASSERT_EQ(msfl::FlushWrites(info.handle, &summary), msfl::kOk);
      ASSERT_EQ(msfl::UnlockSecurity(info.handle), msfl::kOk);
      handles_[s.symbol] = info.handle;
    }
  }
  // Leaves the security write-locked. Nothing in this class unlocks it.
  void Lock(const std::string& symbol) { ASSERT_EQ(msfl::LockSecurity(handles_.at(symbol), msfl::kLockWrite), msfl::kOk); }
  std::vector<PriceRec> Read(const std::string& symbol) {
    const msfl::SecurityHandle h = handles_.at(symbol);
    // The buffer holds the library's maximum number of records. ReadRecords lowers count to the
    // number actually read, and the vector is then trimmed to that count.
    std::vector<PriceRec> bars(msfl::kMaxRecords);
    std::uint16_t count = 0;
    EXPECT_EQ(msfl::LockSecurity(h, msfl::kLockRead), msfl::kOk) << symbol;
    EXPECT_EQ(msfl::CountRecords(h, &count), msfl::kOk) << symbol;
    const msfl::RecordKey from{0, 0};
    if (count > 0) {
      EXPECT_EQ(msfl::ReadRecords(h, bars.data(), &from, &count, msfl::kFromKey), msfl::kOk) << symbol;
    }
    msfl::UnlockSecurity(h);
    bars.resize(count);
    return bars;
  }

 private:
  msfl::FolderNumber number_ = 0;
  std::map<std::string, msfl::SecurityHandle> handles_;
};

// A bar whose open and close are both price, with high price+1, low price-1 and volume 10.
inline PriceRec StoredBar(int date, int time, float price) { return PriceRec{date, time, price, price + 1, price - 1, price, 10, 0, 0}; }

// Compares date, time, prices and volume. The trailing fields are left out.
inline bool SameBar(const PriceRec& a, const PriceRec& b) {
  return a.date == b.date && a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low &&
         a.close == b.close && a.volume == b.volume;
}

// The fake broker's prices are 100 and more, the stored ones below 100.
inline bool FromTheBroker(const PriceRec& r) { return r.open >= 100 && r.high > r.close && r.close > r.open && r.low < r.open; }

inline std::vector<std::pair<int, int>> Stamps(const std::vector<PriceRec>& bars) {
  std::vector<std::pair<int, int>> out;
  for (const PriceRec& r : bars) out.emplace_back(r.date, r.time);
  return out;
}

}  // namespace lumero::test
