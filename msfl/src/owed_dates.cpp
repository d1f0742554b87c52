// The dates an append owes the index (see Folder::OwedDates): kept, shown, and written.
#include <algorithm>

#include "folder.h"

namespace msfl {
namespace {

bool SameDates(const format::Entry& a, const format::Entry& b) {
  return a.firstDate == b.firstDate && a.lastDate == b.lastDate && a.firstTime == b.firstTime &&
         a.lastTime == b.lastTime;
}

void SetDates(format::Entry& entry, const format::Entry& from) {
  entry.firstDate = from.firstDate;
  entry.lastDate = from.lastDate;
  entry.firstTime = from.firstTime;
  entry.lastTime = from.lastTime;
}

}  // namespace

void Folder::Owe(Security& security, const format::Entry& dates) {
  const auto [owed, fresh] = owedDates_.try_emplace(security.entry.fileNumber);
  if (fresh) owed->second.given = security.entry;
  owed->second.owed = dates;
  SetDates(security.entry, dates);
}

void Folder::ShowOwedDates() {
  for (auto it = owedDates_.begin(); it != owedDates_.end();) {
    Security* security = ByNumber(it->first);
    if (security && format::SameSecurity(security->entry, it->second.given) && SameDates(security->entry, it->second.given)) {
      SetDates(security->entry, it->second.owed);
      ++it;
    } else {
      it = owedDates_.erase(it);
    }
  }
}

format::Entry Folder::AsWritten(format::Entry entry, const std::vector<format::RecordChange>& records) {
  std::vector<std::vector<std::uint8_t>> kept;
  for (const format::RecordChange& change : records) {
    std::vector<std::uint8_t>& file = IndexFile(image_, change.file);
    const auto at = file.begin() + std::ptrdiff_t(change.offset);
    kept.emplace_back(at, at + std::ptrdiff_t(change.bytes.size()));
    std::copy(change.bytes.begin(), change.bytes.end(), at);
  }
  format::ReadDates(image_, entry, emasterAgrees_);
  for (std::size_t i = records.size(); i-- > 0;)
    std::copy(kept[i].begin(), kept[i].end(), IndexFile(image_, records[i].file).begin() + std::ptrdiff_t(records[i].offset));
  return entry;
}

int Folder::WriteOwedDates() {
  if (owedDates_.empty()) return kOk;
  std::vector<format::RecordChange> changes;
  std::vector<std::uint16_t> numbers;
  std::vector<std::uint16_t> stale;
  for (const auto& [number, owed] : owedDates_) {
    numbers.push_back(number);
    const Security* security = ByNumber(number);
    io::FileId now;
    // The dates name the records the append left: a price file another program changed since is its own.
    if (!security || !format::SameSecurity(security->entry, owed.owed) ||
        io::IdOf(path_ + "/" + DataFileName(security->entry), now) != io::ReadStatus::kRead ||
        !now.SameStamp(owed.file)) {
      stale.push_back(number);
      continue;
    }
    // Where the index holds its records now: another program that took out one before them moved them.
    format::Entry at = security->entry;
    SetDates(at, owed.owed);
    for (format::RecordChange& change : format::DateRecords(image_, at, emasterAgrees_))
      changes.push_back(std::move(change));
  }
  int rc = kOk;
  if (!changes.empty()) {
    Transaction txn(path_, lockFile_, ChangeKind::kDatesOfAppends);
    rc = WriteIndexRecords(txn, changes);
    if (rc == kOk) {
      for (const format::RecordChange& change : changes)
        std::copy(change.bytes.begin(), change.bytes.end(),
                  IndexFile(image_, change.file).begin() + std::ptrdiff_t(change.offset));
      imageRead_ = false;
    }
  }
  for (const std::uint16_t number : stale) owedDates_.erase(number);
  // Dates that could not be written stay owed: a later change or the close writes them.
  if (rc != kOk) return rc;
  owedDates_.clear();
  // The securities show what the index gives them now.
  for (const std::uint16_t number : numbers)
    if (Security* security = ByNumber(number)) format::ReadDates(image_, security->entry, emasterAgrees_);
  return rc;
}

}  // namespace msfl
