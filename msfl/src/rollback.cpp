#include "rollback.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "change_order.h"
#include "file_roles.h"
#include "index_format.h"
#include "msfl/result.h"

namespace msfl {
namespace {

using journal::Bytes;
using journal::FileUndo;
using journal::Range;

// What a file holds against what the journal says of it.
enum class Held {
  kAsBefore,      // what it held before the change: nothing to undo
  kAsLeft,        // what the change left in it, at any step: its old bytes or its new ones, block by block
  kChangedSince,  // anything else: another program has changed it since
};

bool Holds(const io::File& file, std::uint64_t offset, const std::uint8_t* expected, std::size_t size) {
  Bytes now(size);
  return file.ReadAt(offset, now.data(), size) && std::equal(now.begin(), now.end(), expected);
}

bool Zeros(const io::File& file, std::uint64_t from, std::uint64_t to) {
  Bytes now(std::size_t(to - from));
  return file.ReadAt(from, now.data(), now.size()) && std::all_of(now.begin(), now.end(), [](std::uint8_t b) { return b == 0; });
}

bool RangeAsLeft(const io::File& file, std::uint64_t size, const Range& r) {
  const std::uint64_t oldEnd = r.offset + r.old.size();
  // The old bytes there, as far as the file goes: `from` must be at or after r.offset.
  auto asBefore = [&](std::uint64_t from, std::uint64_t to) {
    to = std::min({to, oldEnd, size});
    return from >= to || Holds(file, from, r.old.data() + (from - r.offset), std::size_t(to - from));
  };
  bool ok = true;
  // A cut: its bytes are there as they were, or gone. An undoing that puts them back writes them
  // past where the file ends: the size may reach the disk without some of its parts, zeros then.
  if (r.written == 0) {
    journal::ForEachPart(r.offset, r.old.size(), oldEnd, true, [&](std::uint64_t from, std::uint64_t to) {
      if (!ok || from >= size) return;
      ok = asBefore(from, to) || Zeros(file, from, std::min(to, size));
    });
    return ok;
  }
  std::size_t part = 0;
  journal::ForEachPart(r.offset, r.written, oldEnd, r.writeSteps, [&](std::uint64_t from, std::uint64_t to) {
    const std::uint32_t sum = r.blockSums[part++];
    if (!ok || from >= size) return;
    // The file ends inside the part: the write did not reach it, or reached it in part.
    if (to > size) {
      ok = asBefore(from, to);
      return;
    }
    if (to <= oldEnd && asBefore(from, to)) return;
    Bytes now(std::size_t(to - from));
    // Past where the file ended, the size may have reached the disk without the bytes: zeros.
    const auto unwritten = [&] { return from >= oldEnd && std::all_of(now.begin(), now.end(), [](std::uint8_t b) { return b == 0; }); };
    ok = file.ReadAt(from, now.data(), now.size()) &&
         (journal::Crc32(now.data(), now.size()) == sum || unwritten() ||
          (!r.mid.empty() && std::equal(now.begin(), now.end(), r.mid.begin() + std::ptrdiff_t(from - r.offset))));
  });
  return ok;
}

Held Examine(const std::string& path, const FileUndo& u) {
  const io::File file = io::File::OpenReadOnly(path);
  if (!file.Valid()) {
    // One that cannot be read is not touched blindly.
    if (errno != ENOENT) return Held::kChangedSince;
    if (!u.existed) return Held::kAsBefore;
    return u.goes ? Held::kAsLeft : Held::kChangedSince;
  }
  const auto size = file.Size();
  if (!size) return Held::kChangedSince;
  if (u.existed && *size == u.oldSize) {
    bool before = true;
    for (const Range& r : u.ranges) before = before && Holds(file, r.offset, r.old.data(), r.old.size());
    if (before) return Held::kAsBefore;
  }
  // A deleted file that an undoing cut short was bringing back: it holds the start of its old bytes.
  if (u.goes) {
    const Bytes none;
    const Bytes& old = u.ranges.empty() ? none : u.ranges.front().old;
    return *size < u.oldSize && Holds(file, 0, old.data(), std::size_t(*size)) ? Held::kAsLeft : Held::kChangedSince;
  }
  if (*size < std::min(u.oldSize, u.newSize) || *size > std::max(u.oldSize, u.newSize)) return Held::kChangedSince;
  for (const Range& r : u.ranges)
    if (!RangeAsLeft(file, *size, r)) return Held::kChangedSince;
  return Held::kAsLeft;
}

// A change of an index file that rewrote whole records in place, none of them its
// header: what the dates of one security take.
bool RecordsOnly(const FileUndo& u) {
  const std::uint64_t record = IndexRecordSize(u.name);
  if (record == 0 || !u.existed || u.goes || u.oldSize != u.newSize) return false;
  for (const Range& r : u.ranges)
    if (r.offset < record || r.offset % record != 0 || r.written != record || r.old.size() != record) return false;
  return true;
}

// Where the records such a change wrote are now, as another program left the file
// (its records may have moved): each found holding exactly what the change wrote
// gets its old bytes back.
std::vector<std::pair<std::uint64_t, const Bytes*>> RecordsAsLeft(const std::string& path, const FileUndo& u) {
  std::vector<std::pair<std::uint64_t, const Bytes*>> found;
  Bytes now;
  if (io::ReadWhole(path, now) != io::ReadStatus::kRead) return found;
  const std::uint64_t record = IndexRecordSize(u.name);
  for (const Range& r : u.ranges) {
    for (std::uint64_t at = record; at + record <= now.size(); at += record) {
      if (journal::Crc32(now.data() + at, record) == r.sum ||
          (!r.mid.empty() && std::equal(r.mid.begin(), r.mid.end(), now.begin() + std::ptrdiff_t(at)))) {
        found.emplace_back(at, &r.old);
        break;
      }
    }
  }
  return found;
}

// The price files the index files list once the undoing is done: each index file as
// it stands, put back where the change left it, its records found again where another
// program changed it since.
std::set<std::pair<std::uint16_t, bool>> ListedAfter(
    const std::string& folder, const std::vector<FileUndo>& undo, const std::vector<Held>& held,
    const std::vector<std::vector<std::pair<std::uint64_t, const Bytes*>>>& restores) {
  format::IndexImage image;
  const std::map<std::string, std::string> names = io::ListNames(folder);
  const std::pair<const char*, std::optional<Bytes>*> files[] = {
      {"MASTER", &image.master}, {"EMASTER", &image.emaster}, {"XMASTER", &image.xmaster}};
  for (const auto& [upper, bytes] : files) {
    const auto named = names.find(upper);
    if (named != names.end()) {
      Bytes read;
      if (io::ReadWhole(folder + "/" + named->second, read) == io::ReadStatus::kRead) *bytes = std::move(read);
    }
    for (std::size_t i = 0; i < undo.size(); ++i) {
      const FileUndo& u = undo[i];
      if (io::Upper(u.name) != upper) continue;
      if (held[i] == Held::kAsLeft) {
        if (!u.existed) {
          bytes->reset();
          continue;
        }
        if (!*bytes) bytes->emplace();
        for (const Range& r : u.ranges) {
          if ((*bytes)->size() < r.offset + r.old.size()) (*bytes)->resize(r.offset + r.old.size());
          std::copy(r.old.begin(), r.old.end(), (*bytes)->begin() + std::ptrdiff_t(r.offset));
        }
        (*bytes)->resize(u.oldSize);
      }
      for (const auto& [at, old] : restores[i])
        if (*bytes && (*bytes)->size() >= at + old->size())
          std::copy(old->begin(), old->end(), (*bytes)->begin() + std::ptrdiff_t(at));
    }
  }
  std::set<std::pair<std::uint16_t, bool>> listed;
  for (const format::Entry& e : format::Parse(image).entries) listed.emplace(e.fileNumber, e.extended);
  return listed;
}

// The journal lists a change's files in the order it changes them: the index files
// ahead of the price files only when the index went first.
bool IndexWentFirst(const std::vector<FileUndo>& undo) {
  for (const FileUndo& u : undo)
    if (u.existed) return IndexRecordSize(u.name) > 0;
  return false;
}

using PriceFile = std::pair<std::uint16_t, bool>;  // number, MWD

// The price file a record of an index file belongs to, by what it held before the change.
PriceFile OwnerOf(const std::string& indexName, const Bytes& record) {
  const std::string upper = io::Upper(indexName);
  const int file = upper == "MASTER" ? 0 : upper == "EMASTER" ? 1 : 2;
  return {format::RecordFileNumber(file, record.data()), file == 2};
}

// The securities whose change cannot go back whole: a price file another program changed
// since, or one of its records that no longer holds what the change wrote, wherever it is.
// Such a security's price file and records stay as they are, so that no undoing sets them
// apart; an index file changed otherwise than in its records keeps every security.
std::set<PriceFile> Kept(const std::vector<FileUndo>& undo, const std::vector<Held>& held,
                         const std::vector<std::vector<std::pair<std::uint64_t, const Bytes*>>>& restores) {
  std::set<PriceFile> kept, changing;
  for (const FileUndo& u : undo)
    if (const auto price = PriceFileOf(u.name); price && u.existed && !u.goes) changing.insert(*price);
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const FileUndo& u = undo[i];
    if (held[i] != Held::kChangedSince) continue;
    if (const auto price = PriceFileOf(u.name); price && u.existed && !u.goes) kept.insert(*price);
    if (IndexRecordSize(u.name) == 0) continue;
    if (!RecordsOnly(u)) return changing;
    for (const Range& r : u.ranges) {
      const bool found = std::any_of(restores[i].begin(), restores[i].end(),
                                     [&r](const auto& restore) { return restore.second == &r.old; });
      if (!found) kept.insert(OwnerOf(u.name, r.old));
    }
  }
  return kept;
}

// Puts every file back as the journal recorded it, in the opposite order to the change's:
// so the index goes back first after a change that added records. Files another program
// changed since stay as they are, but for the records of a security whose dates the change
// wrote, wherever they are now; a security whose price file or records cannot go back keeps
// both as they are; a price file the change made stays, and one it deleted comes back, only
// if the index files then list it. kOk, kUndoneInPart (some files were changed since) or
// kFileError.
int Restore(const std::string& folder, const std::vector<FileUndo>& undo, std::vector<std::string>* priceFiles) {
  // The copies go, for good: the names of those the change had made may be on the disk.
  bool removed = false;
  if (!RemoveCopies(folder, &removed) || (removed && !io::SyncDirectory(folder))) return kFileError;
  std::vector<Held> held;
  std::vector<std::vector<std::pair<std::uint64_t, const Bytes*>>> restores(undo.size());
  bool changedSince = false, listing = false;
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const FileUndo& u = undo[i];
    const std::string path = folder + "/" + u.name;
    const Held h = Examine(path, u);
    held.push_back(h);
    if (h == Held::kChangedSince) {
      changedSince = true;
      if (RecordsOnly(u)) restores[i] = RecordsAsLeft(path, u);
    }
    listing = listing || (h == Held::kAsLeft && PriceFileOf(u.name) && (!u.existed || u.goes));
  }
  const std::set<PriceFile> kept = Kept(undo, held, restores);
  std::set<PriceFile> listed;
  if (listing) listed = ListedAfter(folder, undo, held, restores);
  auto listedNow = [&](const std::string& name) {
    const auto price = PriceFileOf(name);
    return price && listed.count(*price) != 0;
  };

  std::vector<Step> steps;
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const FileUndo& u = undo[i];
    const std::string path = folder + "/" + u.name;
    Step s;
    s.name = u.name;
    if (held[i] == Held::kAsBefore) continue;
    const auto price = PriceFileOf(u.name);
    if (price && kept.count(*price)) continue;
    const bool index = IndexRecordSize(u.name) > 0;
    auto keeps = [&](const Bytes* old) { return index && RecordsOnly(u) && kept.count(OwnerOf(u.name, *old)); };
    if (held[i] == Held::kChangedSince) {
      for (const auto& restore : restores[i])
        if (!keeps(restore.second)) s.writes.push_back(restore);
      if (s.writes.empty()) continue;
      s.owned = io::File::OpenReadWrite(path, false);
      const auto size = s.owned.Valid() ? s.owned.Size() : std::nullopt;
      if (!size) return kFileError;
      s.oldSize = *size;
      steps.push_back(std::move(s));
      continue;
    }
    if (!u.existed) {
      if (!listedNow(u.name)) {
        s.remove = true;
        steps.push_back(std::move(s));
        continue;
      }
      // Another program's index lists the price file the change made: it stays, whole.
      s.owned = io::File::OpenReadWrite(path, false);
      const auto size = s.owned.Valid() ? s.owned.Size() : std::nullopt;
      if (!size) return kFileError;
      s.oldSize = *size;
      for (const Range& r : u.ranges)
        if (!r.fresh.empty()) s.writes.emplace_back(r.offset, &r.fresh);
      s.size = u.newSize;
      steps.push_back(std::move(s));
      continue;
    }
    // A price file the change deleted comes back only where the index files list it.
    if (u.goes && price && !listedNow(u.name)) continue;
    if (index && !RecordsOnly(u) && !kept.empty()) continue;
    s.owned = io::File::OpenOrCreate(path, &s.created);
    if (!s.owned.Valid()) return kFileError;
    if (!s.created) {
      const auto size = s.Descriptor().Size();
      if (!size) return kFileError;
      s.oldSize = *size;
    }
    for (const Range& r : u.ranges) {
      if (keeps(&r.old)) continue;
      s.writes.emplace_back(r.offset, &r.old);
      if (!r.mid.empty()) s.early.emplace_back(r.offset, &r.mid);
    }
    if (s.writes.empty() && !u.ranges.empty()) continue;
    s.size = u.oldSize;
    steps.push_back(std::move(s));
  }
  // A change that wrote an index record twice is undone the same way round: the record goes
  // back to what it was written first, the price file goes back, then the record.
  bool twice = false;
  for (const FileUndo& u : undo)
    for (const Range& r : u.ranges) twice = twice || !r.mid.empty();
  if (CarryUndo(folder, steps, !twice && !IndexWentFirst(undo)) != kOk) return kFileError;
  if (!changedSince) return kOk;
  if (priceFiles) {
    priceFiles->clear();
    for (const FileUndo& u : undo)
      if (PriceFileOf(u.name)) priceFiles->push_back(u.name);
  }
  return kUndoneInPart;
}

}  // namespace

int RecoverJournal(const std::string& folder, const io::File& journal, std::vector<std::string>* priceFiles) {
  if (!journal::Pending(journal)) return kOk;
  std::uint64_t size = 0;
  const std::optional<std::vector<FileUndo>> undo = journal::Read(journal, &size);
  // A journal that is not complete was cut short before any file was touched.
  const int rc = undo ? Restore(folder, *undo, priceFiles) : int(kOk);
  if (rc == kFileError) return rc;
  return journal::Clear(journal, size, true) ? rc : kFileError;
}

int UndoFailedChange(const std::string& folder, const std::vector<journal::FileUndo>& undo,
                     std::vector<std::string>* priceFiles) {
  return Restore(folder, undo, priceFiles);
}

}  // namespace msfl
