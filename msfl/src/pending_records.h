// The records of one locked security as the lock holder sees them: the first
// `prefix` records of its price file, followed by records held in memory. Writes
// under a write lock only ever change the part in memory, pulling file records
// into it where they must, so the later flush writes just that part.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "msfl/records.h"

namespace msfl {

class PendingRecords {
 public:
  // Reads `count` committed records from `index` on; false on a read error.
  using FileReader = std::function<bool(std::uint32_t index, std::uint32_t count, PriceRec* out)>;

  void Reset(std::uint32_t fileCount, bool byTime);

  std::uint32_t Count() const { return prefix_ + std::uint32_t(tail_.size()); }
  std::uint32_t Prefix() const { return prefix_; }
  const std::vector<PriceRec>& Tail() const { return tail_; }
  bool Dirty() const { return dirty_; }
  // Whether the changes only add records after the ones the file held at Reset.
  bool OnlyAppends() const { return prefix_ == fileCount_; }
  // Whether they keep every record the file held at Reset where it is, the last one at most
  // rewritten at its own moment, and add records only after it.
  bool KeepsAllButTheLast(const FileReader& file) const;

  // The records the file held at Reset: the disk keeps them until the flush.
  std::uint32_t FileCount() const { return fileCount_; }
  int ReadFromFile(const FileReader& file, std::uint32_t index, PriceRec* out) const;
  // Index of the first of those not before key.
  int FindInFile(const FileReader& file, const RecordKey& key, std::uint32_t* index) const;

  int Read(const FileReader& file, std::uint32_t start, std::uint32_t count, PriceRec* out) const;
  // Index of the first record not before key.
  int Find(const FileReader& file, const RecordKey& key, std::uint32_t* index) const;
  // Replaces the record with the same key or inserts it in order.
  int Write(const FileReader& file, const PriceRec& record);
  int Remove(const FileReader& file, std::uint32_t start, std::uint32_t count);

 private:
  int KeyAt(const FileReader& file, std::uint32_t index, RecordKey* key) const;
  // Reads file records, keeping the first and the last the file holds: a reader,
  // the next write and the flush all ask for them again.
  bool FromFile(const FileReader& file, std::uint32_t index, std::uint32_t count, PriceRec* out) const;
  // Moves file records from `index` on into memory.
  int Pull(const FileReader& file, std::uint32_t index);
  int Compare(const RecordKey& a, const RecordKey& b) const;

  std::uint32_t prefix_ = 0;
  std::uint32_t fileCount_ = 0;
  std::vector<PriceRec> tail_;
  mutable std::optional<PriceRec> firstInFile_, lastInFile_;
  bool byTime_ = false;
  bool dirty_ = false;
};

}  // namespace msfl
