// The bars of the history-update benchmarks: folders of daily securities of
// 1,000 bars each, made through our file library from the fake broker's own
// candles, as an earlier update would have left them; the update the broker
// answers an incremental request with (the stored last day again, unchanged,
// and 499 new days); and that same update written straight through the file
// library - lock, read every record, write the 500, flush, unlock - which is
// what a history update's cost is measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msfl/msfl.h"

namespace history_bench {

inline constexpr int kStoredBars = 1000;
inline constexpr int kAnswerBars = 500;  // the first one replaces the stored last bar
inline constexpr int kFirstId = 100000;  // the broker's instrument of security 0

// Unix seconds of day `day`, day 0 being 1990-01-01.
std::int64_t TimeOf(int day);
// The daily bar of security `security` on day `day`: the broker's candle of
// instrument kFirstId + security as the history table stores it.
PriceRec BarOf(int security, int day);
// Symbol of the security numbered `security`: "S0", "S1" ...
std::string SymbolOf(int security);

// Makes `count` securities, numbered from 0, in folders of at most `perFolder`
// under root (made afresh); their paths in order.
std::vector<std::string> MakeFolders(const std::string& root, int count, int perFolder);

// Every security of an open folder, in the folder's order.
std::vector<msfl::SecurityHandle> Handles(msfl::FolderNumber number);
// Records stored in all the securities of a folder; 0 when it cannot be opened.
std::size_t StoredBars(const std::string& folder);

// Writes updates straight through the file library into one folder, which it
// keeps open. Each update adds kAnswerBars - 1 days to every security.
class LibraryWriter {
 public:
  explicit LibraryWriter(const std::string& folder);
  ~LibraryWriter();
  LibraryWriter(const LibraryWriter&) = delete;
  LibraryWriter& operator=(const LibraryWriter&) = delete;

  std::size_t Securities() const { return handles_.size(); }
  // The bars of the next update, per security; made apart so that a timing
  // covers the writing alone.
  std::vector<std::vector<PriceRec>> NextBars();
  void Write(const std::vector<std::vector<PriceRec>>& bars);

 private:
  msfl::FolderNumber number_ = 0;
  std::vector<msfl::SecurityHandle> handles_;
  std::vector<int> nextDay_;
  std::vector<PriceRec> buffer_;
};

}  // namespace history_bench
