#include "pending_records.h"

#include <algorithm>

#include "msfl/msfl.h"

namespace msfl {

void PendingRecords::Reset(std::uint32_t fileCount, bool byTime) {
  prefix_ = fileCount_ = fileCount;
  tail_.clear();
  tail_.shrink_to_fit();
  byTime_ = byTime;
  dirty_ = false;
}

int PendingRecords::Compare(const RecordKey& a, const RecordKey& b) const {
  if (a.date != b.date) return a.date < b.date ? -1 : 1;
  if (!byTime_ || a.time == b.time) return 0;
  return a.time < b.time ? -1 : 1;
}

int PendingRecords::Read(const FileReader& file, std::uint32_t start, std::uint32_t count, PriceRec* out) const {
  if (start > Count() || count > Count() - start) return kBadArgument;
  if (start < prefix_) {
    const std::uint32_t fromFile = std::min(count, prefix_ - start);
    if (!file(start, fromFile, out)) return kFileError;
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
  } else if (!file(index, 1, &rec)) {
    return kFileError;
  }
  *key = RecordKey{rec.date, rec.time};
  return kOk;
}

int PendingRecords::Find(const FileReader& file, const RecordKey& key, std::uint32_t* index) const {
  std::uint32_t low = 0, high = Count();
  // Readers mostly ask from the start: answer that with one record, not a search of the file.
  if (high > 0) {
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
  std::vector<PriceRec> pulled(prefix_ - index);
  if (!file(index, std::uint32_t(pulled.size()), pulled.data())) return kFileError;
  tail_.insert(tail_.begin(), pulled.begin(), pulled.end());
  prefix_ = index;
  return kOk;
}

int PendingRecords::Write(const FileReader& file, const PriceRec& record) {
  const RecordKey key{record.date, record.time};
  const std::uint32_t count = Count();
  std::uint32_t at = count;
  // New bars nearly always come after the last one: decide that without a search.
  if (count > 0) {
    RecordKey last;
    if (int rc = KeyAt(file, count - 1, &last); rc != kOk) return rc;
    const int order = Compare(key, last);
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
  if (!replace && count >= kMaxRecords) return kTooManyRecords;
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
