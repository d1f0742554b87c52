#include "transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "change_order.h"
#include "file_roles.h"
#include "journal_image.h"
#include "msfl/result.h"
#include "rollback.h"

namespace msfl {
namespace {

using journal::Bytes;

constexpr std::size_t kMergeGap = 32;  // nearby differences are written as one range

}  // namespace

Transaction::Change& Transaction::For(const std::string& name) {
  for (Change& c : changes_)
    if (c.name == name) return c;
  changes_.push_back(Change{name, {}, {}, std::nullopt, false, nullptr, std::nullopt, std::nullopt});
  return changes_.back();
}

void Transaction::Write(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  if (!bytes.empty()) For(name).writes.emplace_back(offset, std::move(bytes));
}

void Transaction::SetSize(const std::string& name, std::uint64_t size) { For(name).size = size; }

void Transaction::WriteFirst(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  if (!bytes.empty()) For(name).early.emplace_back(offset, std::move(bytes));
}

void Transaction::Remove(const std::string& name) { For(name).remove = true; }

void Transaction::Use(const std::string& name, const io::File& file, std::optional<Known> known,
                      std::optional<io::NameLook> looked) {
  Change& change = For(name);
  change.held = &file;
  change.known = known;
  change.looked = looked;
}

void Transaction::WriteDifferences(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                                   const std::uint8_t* now, std::size_t size) {
  // An index file's records are written whole: the undoing after a crash knows each again
  // by its checksum, wherever another program may have moved it since.
  if (const std::uint64_t record = IndexRecordSize(name); record > 0) {
    for (std::size_t at = 0; at < size;) {
      const std::size_t end = std::min<std::size_t>(size, std::size_t((offset + at) / record + 1) * record - offset);
      if (std::memcmp(before + at, now + at, end - at) != 0) Write(name, offset + at, Bytes(now + at, now + end));
      at = end;
    }
    return;
  }
  std::size_t i = 0;
  while (i < size) {
    // A file changes in a few bytes: equal stretches are passed a block at a time.
    constexpr std::size_t kStretch = 64;
    while (i + kStretch <= size && std::memcmp(before + i, now + i, kStretch) == 0) i += kStretch;
    while (i < size && before[i] == now[i]) ++i;
    if (i >= size) break;
    std::size_t end = i + 1, same = 0;
    for (std::size_t k = end; k < size && same < kMergeGap; ++k) {
      if (before[k] == now[k]) {
        ++same;
      } else {
        end = k + 1;
        same = 0;
      }
    }
    Write(name, offset + i, Bytes(now + i, now + end));
    i = end;
  }
}

void Transaction::Replace(const std::string& name, const std::vector<std::uint8_t>* before,
                          const std::vector<std::uint8_t>& now) {
  const std::size_t common = before ? std::min(before->size(), now.size()) : 0;
  if (common > 0) WriteDifferences(name, 0, before->data(), now.data(), common);
  if (now.size() > common) Write(name, common, Bytes(now.begin() + std::ptrdiff_t(common), now.end()));
  if (!before || before->size() != now.size()) SetSize(name, now.size());
}

void Transaction::ReplaceRange(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                               const std::vector<std::uint8_t>& now) {
  WriteDifferences(name, offset, before, now.data(), now.size());
}

namespace {

// What each write leaves in the bytes it writes, once the later writes over part of it are made.
std::vector<Bytes> LeftByWrites(const std::vector<std::pair<std::uint64_t, Bytes>>& writes) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& [offset, bytes] : writes) spans.emplace_back(offset, offset + bytes.size());
  std::sort(spans.begin(), spans.end());
  bool overlap = false;
  for (std::size_t i = 1; i < spans.size(); ++i) overlap = overlap || spans[i].first < spans[i - 1].second;
  if (!overlap) return {};
  std::vector<Bytes> left;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Bytes bytes = writes[i].second;
    const std::uint64_t from = writes[i].first, to = from + bytes.size();
    for (std::size_t j = i + 1; j < writes.size(); ++j) {
      const std::uint64_t a = std::max(from, writes[j].first), b = std::min(to, writes[j].first + writes[j].second.size());
      if (a < b)
        std::copy_n(writes[j].second.begin() + std::ptrdiff_t(a - writes[j].first), b - a,
                    bytes.begin() + std::ptrdiff_t(a - from));
    }
    left.push_back(std::move(bytes));
  }
  return left;
}

}  // namespace

bool Transaction::AddRanges(const Change& c, const io::File& file, journal::FileUndo& u) {
  auto save = [&](std::uint64_t from, std::uint64_t to, Bytes& old) {
    to = std::min(to, u.oldSize);
    if (from >= to) return true;
    if (c.known && c.known->head && to <= c.known->head->size()) {
      const auto first = c.known->head->begin();
      old.assign(first + std::ptrdiff_t(from), first + std::ptrdiff_t(to));
      return true;
    }
    old.resize(std::size_t(to - from));
    return file.ReadAt(from, old.data(), old.size());
  };
  const std::vector<Bytes> left = LeftByWrites(c.writes);
  bool ok = true;
  for (std::size_t k = 0; k < c.writes.size() && ok; ++k) {
    const std::uint64_t offset = c.writes[k].first;
    const Bytes& after = left.empty() ? c.writes[k].second : left[k];
    journal::Range r;
    r.offset = offset;
    r.written = after.size();
    ok = save(offset, offset + after.size(), r.old);
    // The parts' checksums make the whole one: the bytes are gone through once.
    r.sum = journal::Crc32(nullptr, 0);
    journal::ForEachPart(offset, after.size(), offset + r.old.size(), r.writeSteps, [&](std::uint64_t from, std::uint64_t to) {
      const std::size_t size = std::size_t(to - from);
      r.blockSums.push_back(journal::Crc32(after.data() + (from - offset), size));
      r.sum = journal::Crc32Joined(r.sum, r.blockSums.back(), size);
    });
    if (!u.existed) r.fresh = after;
    for (const auto& [at, first] : c.early)
      if (at == offset && first.size() == after.size()) r.mid = first;
    u.ranges.push_back(std::move(r));
  }
  if (ok && u.newSize < u.oldSize) {
    journal::Range r;
    r.offset = u.newSize;
    ok = save(u.newSize, u.oldSize, r.old);
    u.ranges.push_back(std::move(r));
  }
  return ok;
}

int Transaction::Commit() {
  // An append to one price file that a copy of its own replaces needs no undoing: a kill
  // leaves the old file or the new one under its name, each whole. What undoing it would
  // take is gathered only where the file must be changed in place after all.
  const bool copiesOnly =
      kind_ == ChangeKind::kAppend && changes_.size() == 1 && !changes_[0].remove && changes_[0].early.empty() &&
      changes_[0].looked && changes_[0].looked->replaceable && IndexRecordSize(changes_[0].name) == 0;
  std::vector<journal::FileUndo> undo;
  std::vector<Step> steps;
  auto abandon = [&] {
    for (const journal::FileUndo& u : undo)
      if (!u.existed) io::Remove(folder_ + "/" + u.name);
    return int(kFileError);
  };
  for (const Change& c : changes_) {
    journal::FileUndo u;
    u.name = c.name;
    const std::string path = folder_ + "/" + c.name;
    if (c.remove) {
      Bytes old;
      switch (io::ReadWhole(path, old)) {
        case io::ReadStatus::kAbsent: continue;  // nothing to delete or to put back
        case io::ReadStatus::kFailed: return abandon();
        case io::ReadStatus::kRead: break;
      }
      u.existed = u.goes = true;
      u.oldSize = old.size();
      if (!old.empty()) {
        journal::Range r;
        r.old = std::move(old);
        u.ranges.push_back(std::move(r));
      }
      undo.push_back(std::move(u));
      Step s;
      s.name = c.name;
      s.remove = true;
      steps.push_back(std::move(s));
      continue;
    }
    // Only a file this change makes may be deleted when it is undone; it is made
    // once the journal says so, so that no kill leaves it behind.
    Step s;
    s.name = c.name;
    s.held = c.held;
    s.looked = c.looked;
    if (!s.held) {
      s.owned = io::File::OpenReadWrite(path, false);
      s.created = !s.owned.Valid() && errno == ENOENT;
      if (!s.owned.Valid() && !s.created) return abandon();
    }
    const io::File& file = s.Descriptor();
    u.existed = !s.created;
    if (c.known) {
      u.oldSize = c.known->size;
    } else {
      u.oldSize = u.existed ? file.Size().value_or(0) : 0;
    }
    std::uint64_t end = u.oldSize;
    for (const auto& [offset, bytes] : c.writes) end = std::max<std::uint64_t>(end, offset + bytes.size());
    u.newSize = c.size.value_or(end);
    s.oldSize = u.oldSize;
    for (const auto& [offset, bytes] : c.writes) s.writes.emplace_back(offset, &bytes);
    for (const auto& [offset, bytes] : c.early) s.early.emplace_back(offset, &bytes);
    s.size = c.size;
    const bool ok = copiesOnly || AddRanges(c, file, u);
    undo.push_back(std::move(u));
    if (!ok) return abandon();
    steps.push_back(std::move(s));
  }

  if (kind_ == ChangeKind::kIndexFirst)
    std::stable_partition(undo.begin(), undo.end(),
                          [](const journal::FileUndo& u) { return IndexRecordSize(u.name) > 0; });
  // An append leaves a readable folder at every step: its journal only serves after a kill.
  bool onDisk = kind_ == ChangeKind::kFilesFirst || kind_ == ChangeKind::kIndexFirst;
  std::uint64_t journalSize = 0;
  // What the journal says the files hold must be what the disk holds, should a power failure
  // bring it back: the files as a change not synced left them (an append's names and dates)
  // go on the disk first. The last change's journal, cleared, says whether it was one.
  bool journalled = false;
  auto putOnDisk = [&] {
    if (copiesOnly) {
      for (std::size_t i = 0; i < undo.size(); ++i)
        if (!AddRanges(changes_[i], steps[i].Descriptor(), undo[i])) return false;
    }
    journalled = true;
    if (journal::LastNotSynced(journal_)) {
      // A file that goes was synced before it took its name (an append's copy): its name is enough.
      bool ok = io::SyncDirectory(folder_);
      for (const Step& s : steps) ok = ok && (s.created || s.remove || s.Descriptor().Sync());
      if (!ok) return false;
    }
    return journal::Write(journal_, undo, true, &journalSize);
  };
  // The dates of appended records follow the records' names, and no journal of an append that
  // could take the records back stays on the disk.
  if (kind_ == ChangeKind::kDatesOfAppends && (!journal_.Sync() || !io::SyncDirectory(folder_))) return abandon();
  // Without a journal the lock file still tells the next change that this one was not synced.
  if (copiesOnly) {
    if (!journal::MarkNotSynced(journal_)) return abandon();
  } else {
    journalled = true;
    if (onDisk ? !putOnDisk() : !journal::Write(journal_, undo, false, &journalSize)) {
      journal::Clear(journal_, journalSize, onDisk);
      return abandon();
    }
  }
  const int rc = onDisk ? CarryOnDisk(folder_, steps, kind_ == ChangeKind::kIndexFirst, !copiesPlanned_)
                        : CarryAppend(folder_, steps, [&] {
                          onDisk = true;
                          return putOnDisk();
                        });
  if (rc != kOk) {
    // Put everything back now rather than at the next open (a change with no journal changed nothing).
    if (journalled && UndoFailedChange(folder_, undo, &undoneInPart_) != kFileError)
      journal::Clear(journal_, journalSize, true);
    return rc;
  }
  if (journalled) journal::Clear(journal_, journalSize, onDisk);
  for (Step& s : steps)
    if (s.copy.Valid()) copies_.emplace_back(s.name, std::move(s.copy));
  return kOk;
}

io::File Transaction::TakeCopy(const std::string& name) {
  for (auto& [copied, file] : copies_)
    if (copied == name) return std::move(file);
  return io::File();
}

}  // namespace msfl
