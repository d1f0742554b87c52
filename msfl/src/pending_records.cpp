/*
 * Presents a locked security's records as one sequence: indices below prefix_ are read from the
 * price file through the caller's FileReader, the rest come from tail_. Write and Remove first
 * Pull file records from the point they touch into tail_, so prefix_ only shrinks and the file is
 * untouched until the flush. Lookups rely on key order, by date alone unless byTime is set.
 */
#include "pending_records.h"

#include <algorithm>

#include "msfl/msfl.h"

namespace msfl {

// The view starts as the whole file with nothing in memory; the cached first and last records are
// dropped, and shrink_to_fit gives back the previous lock's memory.
void PendingRecords::Reset(std::uint32_t fileCount, bool byTime) {
  prefix_ = fileCount_ = fileCount;
  firstInFile_.reset();
  lastInFile_.reset();
  tail_.clear();
  tail_.shrink_to_fit();
  byTime_ = byTime;
  dirty_ = false;
}

int PendingRecords::Compare(const RecordKey& a, const RecordKey& b) const {
  if (a.date != b.date) return a.date < b.date ? -1 : 1;
  // Without byTime, records of the same date are equal whatever their times.
  if (!byTime_ || a.time == b.time) return 0;
  return a.time < b.time ? -1 : 1;
}

// File records below prefix_ never change while the lock is held, so neither do the kept ones.
bool PendingRecords::FromFile(const FileReader& file, std::uint32_t index, std::uint32_t count, PriceRec* out) const {
  if (count == 1 && index == 0 && firstInFile_) {
    *out = *firstInFile_;
    return true;
  }
  if (count == 1 && index + 1 == fileCount_ && lastInFile_) {
    *out = *lastInFile_;
    return true;
  }
  // Any read reaching index 0 or the file's last record refills the cache: reading 5 records from
  // index 95 of a 100-record file keeps record 99.
  if (!file(index, count, out)) return false;
  if (count > 0 && index == 0) firstInFile_ = out[0];
  if (count > 0 && index + count == fileCount_) lastInFile_ = out[count - 1];
  return true;
}

bool PendingRecords::KeepsAllButTheLast(const FileReader& file) const {
  // Only appends; otherwise exactly one file record, the last, may have moved to memory, and only
  // if tail_ starts with its key: a file of 10 with prefix_ 9 and tail_'s front dated as record 9.
  if (prefix_ == fileCount_) return true;
  PriceRec last;
  return prefix_ + 1 == fileCount_ && !tail_.empty() && FromFile(file, prefix_, 1, &last) &&
         Compare(RecordKey{last.date, last.time}, RecordKey{tail_.front().date, tail_.front().time}) == 0;
}

int PendingRecords::ReadFromFile(const FileReader& file, std::uint32_t index, PriceRec* out) const {
  if (index >= fileCount_) return kBadArgument;
  return FromFile(file, index, 1, out) ? int(kOk) : int(kFileError);
}

int PendingRecords::FindInFile(const FileReader& file, const RecordKey& key, std::uint32_t* index) const {
  std::uint32_t low = 0, high = fileCount_;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    PriceRec at;
    if (!FromFile(file, mid, 1, &at)) return kFileError;
    if (Compare(RecordKey{at.date, at.time}, key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  *index = low;
  return kOk;
}

int PendingRecords::Read(const FileReader& file, std::uint32_t start, std::uint32_t count, PriceRec* out) const {
  // Written as count > Count() - start so that start + count cannot overflow.
  if (start > Count() || count > Count() - start) return kBadArgument;
  if (start < prefix_) {
    const std::uint32_t fromFile = std::min(count, prefix_ - start);
    if (!FromFile(file, start, fromFile, out)) return kFileError;
    out += fromFile;
    count -= fromFile;
    start += fromFile;
  }
  std::copy_n(tail_.begin() + std::ptrdiff_t(start - prefix_), count, out);
  return kOk;
}

int PendingRecords::KeyAt(const FileReader& file, std::uint32_t index, RecordKey* key) const {
  PriceRec rec;
  if (index >= prefix_) {
    rec = tail_[index - prefix_];
  } else if (!FromFile(file, index, 1, &rec)) {
    return kFileError;
  }
  *key = RecordKey{rec.date, rec.time};
  return kOk;
}

int PendingRecords::Find(const FileReader& file, const RecordKey& key, std::uint32_t* index) const {
  std::uint32_t low = 0, high = Count();
  // No record has a negative date or time: a key at or below zero is before them all.
  if (key.date < 0 || (key.date == 0 && key.time <= 0)) high = 0;
  // Readers mostly ask from the start: answer that with one record, not a search of the file.
  if (high > 0) {
    // Falling through means record 0 is before key, so the search starts at 1.
    RecordKey first;
    if (int rc = KeyAt(file, 0, &first); rc != kOk) return rc;
    if (Compare(first, key) >= 0) {
      *index = 0;
      return kOk;
    }
    low = 1;
  }
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    RecordKey at;
    if (int rc = KeyAt(file, mid, &at); rc != kOk) return rc;
    if (Compare(at, key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  *index = low;
  return kOk;
}

int PendingRecords::Pull(const FileReader& file, std::uint32_t index) {
  if (index >= prefix_) return kOk;
  // With prefix_ 100 and index 95, records 95..99 are read and put at tail_'s front and prefix_
  // becomes 95; an index at or past prefix_ is already in memory.
  std::vector<PriceRec> pulled(prefix_ - index);
  if (!FromFile(file, index, std::uint32_t(pulled.size()), pulled.data())) return kFileError;
  tail_.insert(tail_.begin(), pulled.begin(), pulled.end());
  prefix_ = index;
  return kOk;
}

int PendingRecords::Write(const FileReader& file, const PriceRec& record) {
  const RecordKey key{record.date, record.time};
  const std::uint32_t count = Count();
  // A run of new bars after the last one in memory: each goes on the end as it comes.
  if (!tail_.empty() && count < kMaxRecords &&
      Compare(RecordKey{tail_.back().date, tail_.back().time}, key) < 0) {
    tail_.push_back(record);
    if (!byTime_) tail_.back().time = 0;
    dirty_ = true;
    return kOk;
  }
  std::uint32_t at = count;
  // New bars nearly always come after the last one: decide that without a search.
  if (count > 0) {
    RecordKey last;
    if (int rc = KeyAt(file, count - 1, &last); rc != kOk) return rc;
    const int order = Compare(key, last);
    // Same key as the last record replaces it; a later key leaves at as count, an append; an
    // earlier one is searched for.
    if (order == 0) {
      at = count - 1;
    } else if (order < 0) {
      if (int rc = Find(file, key, &at); rc != kOk) return rc;
    }
  }
  bool replace = false;
  if (at < count) {
    RecordKey there;
    if (int rc = KeyAt(file, at, &there); rc != kOk) return rc;
    replace = Compare(there, key) == 0;
  }
  // A replacement is allowed at kMaxRecords, an insertion is not.
  if (!replace && count >= kMaxRecords) return kTooManyRecords;
  // Everything from at on moves to memory so the change lands in tail_; an append with at at or
  // past prefix_ reads nothing.
  if (int rc = Pull(file, at); rc != kOk) return rc;
  PriceRec stored = record;
  if (!byTime_) stored.time = 0;
  if (replace) {
    tail_[at - prefix_] = stored;
  } else {
    tail_.insert(tail_.begin() + std::ptrdiff_t(at - prefix_), stored);
  }
  dirty_ = true;
  return kOk;
}

int PendingRecords::Remove(const FileReader& file, std::uint32_t start, std::uint32_t count) {
  if (start > Count() || count > Count() - start) return kBadArgument;
  if (count == 0) return kOk;
  // Removing every record needs no file reads: prefix_ 0 with an empty tail_.
  if (start == 0 && count == Count()) {
    prefix_ = 0;
    tail_.clear();
  } else {
    if (int rc = Pull(file, start); rc != kOk) return rc;
    const auto first = tail_.begin() + std::ptrdiff_t(start - prefix_);
    tail_.erase(first, first + std::ptrdiff_t(count));
  }
  dirty_ = true;
  return kOk;
}

}  // namespace msfl
