#include "journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "index_format.h"
#include "msfl/result.h"

namespace msfl {
namespace {

constexpr char kMagic[8] = {'M', 'S', 'F', 'L', 'J', 'N', 'L', '1'};
constexpr std::size_t kHeaderSize = 8 + 8 + 4;
constexpr std::uint64_t kLargestJournal = std::uint64_t(1) << 32;
// Far beyond the largest index (XMASTER, under 10 MB) or price file (2 MB) a
// folder holds: a journal that would make a file larger is none of ours.
constexpr std::uint64_t kLargestFile = std::uint64_t(1) << 26;
constexpr std::uint64_t kKeepJournalBelow = 1 << 20;  // larger journals are truncated once cleared
constexpr std::size_t kMergeGap = 32;                  // nearby differences are written as one range
// New copies of the files a change replaces whole (a price file, index files), before they take the files' names.
constexpr const char* kCopyNames[] = {"MSFL.NEW", "MSFL.NW1", "MSFL.NW2", "MSFL.NW3"};

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void Put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

struct Reader {
  const Bytes& data;
  std::size_t at;
  bool ok = true;
  std::uint64_t Get(int bytes) {
    if (!ok || data.size() - at < std::size_t(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(data[at + std::size_t(i)]) << (8 * i);
    at += std::size_t(bytes);
    return v;
  }
  const std::uint8_t* Take(std::uint64_t size) {
    if (!ok || data.size() - at < size) {
      ok = false;
      return nullptr;
    }
    const std::uint8_t* p = data.data() + at;
    at += std::size_t(size);
    return p;
  }
};

// What undoing one file takes.
struct Undo {
  std::string name;
  bool existed = false;
  std::uint64_t oldSize = 0;
  std::vector<std::pair<std::uint64_t, Bytes>> ranges;
};

bool SafeName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Bytes Serialize(const std::vector<Undo>& undo) {
  Bytes out(kMagic, kMagic + 8);
  Put(out, 0, 8);  // length, filled in below
  Put(out, undo.size(), 4);
  for (const Undo& u : undo) {
    Put(out, u.name.size(), 2);
    out.insert(out.end(), u.name.begin(), u.name.end());
    Put(out, u.existed ? 1 : 0, 1);
    Put(out, u.oldSize, 8);
    Put(out, u.ranges.size(), 4);
    for (const auto& [offset, bytes] : u.ranges) {
      Put(out, offset, 8);
      Put(out, bytes.size(), 4);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }
  const std::uint64_t length = out.size() + 4;
  for (int i = 0; i < 8; ++i) out[8 + std::size_t(i)] = std::uint8_t(length >> (8 * i));
  Put(out, Crc32(out.data(), out.size()), 4);
  return out;
}

std::optional<std::vector<Undo>> Parse(const Bytes& image) {
  if (image.size() < kHeaderSize + 4 || std::memcmp(image.data(), kMagic, 8) != 0) return std::nullopt;
  Reader r{image, 8};
  const std::uint64_t length = r.Get(8);
  if (length != image.size()) return std::nullopt;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= std::uint32_t(image[image.size() - 4 + std::size_t(i)]) << (8 * i);
  if (Crc32(image.data(), image.size() - 4) != stored) return std::nullopt;
  const Bytes body(image.begin(), image.end() - 4);
  Reader b{body, kHeaderSize};
  const std::uint64_t count = r.Get(4);
  std::vector<Undo> undo;
  for (std::uint64_t i = 0; i < count && b.ok; ++i) {
    Undo u;
    const auto nameSize = b.Get(2);
    const std::uint8_t* name = b.Take(nameSize);
    if (!b.ok) break;
    u.name.assign(reinterpret_cast<const char*>(name), nameSize);
    u.existed = b.Get(1) != 0;
    u.oldSize = b.Get(8);
    const std::uint64_t ranges = b.Get(4);
    for (std::uint64_t k = 0; k < ranges && b.ok; ++k) {
      const std::uint64_t offset = b.Get(8);
      const std::uint64_t size = b.Get(4);
      if (size > kLargestFile || offset > kLargestFile - size) return std::nullopt;
      const std::uint8_t* bytes = b.Take(size);
      if (b.ok) u.ranges.emplace_back(offset, Bytes(bytes, bytes + size));
    }
    if (!SafeName(u.name) || u.oldSize > kLargestFile) return std::nullopt;
    undo.push_back(std::move(u));
  }
  if (!b.ok || b.at != body.size()) return std::nullopt;
  return undo;
}

// Not synced: should the clearing be lost, the next open rolls the change back,
// which still leaves every file as it was before or after it.
// `size` is how large the journal file is (at least the last image written to it).
bool Clear(const io::File& journal, std::uint64_t size) {
  const std::uint8_t zero[8] = {};
  if (!journal.WriteAt(0, zero, sizeof zero)) return false;
  if (size > kKeepJournalBelow) journal.Resize(kHeaderSize);
  return true;
}

// The size of an index file's records, the first of which is its header; 0 for
// any other file.
std::uint64_t IndexRecordSize(const std::string& name) {
  const std::string upper = io::Upper(name);
  if (upper == "MASTER") return format::kMasterRecordSize;
  if (upper == "EMASTER") return format::kEmasterRecordSize;
  if (upper == "XMASTER") return format::kXmasterRecordSize;
  return 0;
}

// Where a file's header ends: it counts the records after it. The index files'
// headers are their first records; a price file's header is written whole, from 0.
std::uint64_t HeaderEnd(const std::string& name) { return std::max<std::uint64_t>(IndexRecordSize(name), 1); }

// One file's part in a change, ready to be carried out.
struct Step {
  std::string name;
  io::File owned;               // opened for this change
  const io::File* held = nullptr;  // or the caller's descriptor
  bool created = false;   // made by this change
  bool remove = false;
  // A file that no copy can stand in for unnoticed (see io::Replaceable): changed in place.
  bool keptInPlace = false;
  std::uint64_t oldSize = 0;
  std::vector<std::pair<std::uint64_t, const Bytes*>> writes;
  std::optional<std::uint64_t> size;

  std::uint64_t FinalSize() const {
    std::uint64_t end = oldSize;
    for (const auto& [offset, bytes] : writes) end = std::max<std::uint64_t>(end, offset + bytes->size());
    return size.value_or(end);
  }
  bool Index() const { return IndexRecordSize(name) > 0; }
  // Whether an index file's change moves the records its count covers now: a
  // record taken out and those after it moved up, or put back. Written in place,
  // the file would list a security twice or miss one for a moment.
  bool MovesRecords() const {
    const std::uint64_t record = IndexRecordSize(name), present = oldSize / record;
    if (present <= 1) return false;
    std::optional<std::uint64_t> touched;
    for (const auto& [offset, bytes] : writes) {
      if (bytes->empty()) continue;
      const std::uint64_t first = std::max<std::uint64_t>(offset / record, 1);
      const std::uint64_t last = std::min<std::uint64_t>((offset + bytes->size() - 1) / record, present - 1);
      if (first > last) continue;
      if (first != last || (touched && *touched != first)) return true;
      touched = first;
    }
    return touched && FinalSize() != oldSize;
  }
  // A file that was there is changed through a new copy of it, put in its place whole:
  // every price file, and an index file whose records move.
  bool Replaced() const {
    return !created && !remove && !keptInPlace && (!writes.empty() || FinalSize() != oldSize) &&
           (!Index() || MovesRecords());
  }
  bool InPlace() const { return !created && !remove && !Replaced(); }
  bool Cut() const { return InPlace() && FinalSize() < oldSize; }
  bool InHeader(std::uint64_t offset) const { return offset < HeaderEnd(name); }
  const io::File& Descriptor() const { return held ? *held : owned; }  // open unless the file goes
  bool CountsRaised() const {
    if (!InPlace() || Cut()) return false;
    for (const auto& w : writes)
      if (InHeader(w.first)) return true;
    return false;
  }
};

// Writes the file's new contents into a file of their own at `copyPath`, the bytes it
// keeps copied from it, and puts them on the disk: renamed over the file, it is the whole
// old file or the whole new one, never a count that differs from the records present,
// even after a power failure.
bool Copy(const Step& s, const std::string& copyPath) {
  io::File copy = io::File::CreateLike(copyPath, s.Descriptor());
  if (!copy.Valid()) return false;
  const std::uint64_t size = s.FinalSize(), kept = std::min(size, s.oldSize);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;  // [from, to) that writes replace
  for (const auto& [offset, bytes] : s.writes) covered.emplace_back(offset, offset + bytes->size());
  std::sort(covered.begin(), covered.end());
  std::uint64_t at = 0, end = kept;
  bool ok = true;
  for (const auto& [from, to] : covered) {
    if (from > at && at < kept) ok = ok && copy.CopyFrom(s.Descriptor(), at, std::min(from, kept) - at);
    at = std::max(at, to);
    end = std::max(end, to);
  }
  if (at < kept) ok = ok && copy.CopyFrom(s.Descriptor(), at, kept - at);
  for (const auto& [offset, bytes] : s.writes) ok = ok && copy.WriteAt(offset, bytes->data(), bytes->size());
  if (end != size) ok = ok && copy.Resize(size);
  return ok && copy.Sync();
}

// Copies a change left behind when it stopped; false when one stays.
bool RemoveCopies(const std::string& folder) {
  bool ok = true;
  for (const char* name : kCopyNames) ok = io::Remove(folder + "/" + name) && ok;
  return ok;
}

// Replaces each file that changes whole by its new copy: every copy is made first, so
// that a change that cannot make one (a full disk) has not touched a file; then they
// take their names.
bool Replace(const std::string& folder, const std::vector<Step>& steps) {
  std::vector<std::pair<std::string, std::string>> renames;  // copy, file
  for (const Step& s : steps) {
    if (!s.Replaced()) continue;
    if (renames.size() == std::size(kCopyNames)) return false;
    renames.emplace_back(folder + "/" + kCopyNames[renames.size()], folder + "/" + s.name);
    if (!Copy(s, renames.back().first)) {
      RemoveCopies(folder);
      return false;
    }
  }
  for (const auto& [copy, file] : renames) {
    if (!io::Rename(copy, file)) {
      RemoveCopies(folder);
      return false;
    }
  }
  return true;
}

// Makes the changes in an order that leaves, after a kill at any moment and (as
// far as the syncs can tell the disk) after a power failure, files that a
// reader knowing nothing of the journal can read: a new file is filled and
// named on the disk before any other names it; a file changes whole, by a new
// copy put in its place, before the index records that describe it (after
// them with `indexFirst`); in a file changed in place, records are written before
// the count that covers them, and a count falls before the records it leaves out
// are cut; a file goes only once nothing names it. With `durable`, every file is
// on the disk when it returns, and each step on the disk before the next one that
// must follow it; without, only what that order needs after a kill is synced, and
// the copies' contents before they take their names.
bool Carry(const std::string& folder, std::vector<Step>& steps, bool durable, bool indexFirst) {
  for (Step& s : steps)
    if (s.Replaced() && !io::Replaceable(folder, folder + "/" + s.name, s.Descriptor())) s.keptInPlace = true;
  std::vector<bool> dirty(steps.size(), false);
  auto write = [](const Step& s, const std::pair<std::uint64_t, const Bytes*>& w) {
    return s.Descriptor().WriteAt(w.first, w.second->data(), w.second->size());
  };
  auto sync = [&](std::size_t i) {
    if (!dirty[i]) return true;
    dirty[i] = false;
    return steps[i].Descriptor().Sync();
  };
  bool removals = false, replaced = false;
  for (const Step& s : steps) {
    removals = removals || s.remove;
    replaced = replaced || s.Replaced();
  }
  // The copies take their files' names after what was changed in place before them,
  // and ahead of what follows them (a file that goes, the index records after them).
  auto replace = [&] {
    if (!replaced) return true;
    for (std::size_t i = 0; i < steps.size() && durable; ++i)
      if (!sync(i)) return false;
    return Replace(folder, steps) && (!(durable || removals) || io::SyncDirectory(folder));
  };

  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    if (!s.created) continue;
    if (!s.owned.Valid()) {
      bool made = false;
      s.owned = io::File::OpenOrCreate(folder + "/" + s.name, &made);
      if (!made) return false;
    }
    for (const auto& w : s.writes)
      if (!write(s, w)) return false;
    if (s.size && !s.Descriptor().Resize(*s.size)) return false;
    if (!s.Descriptor().Sync() || !io::SyncDirectory(folder)) return false;
  }
  if (!indexFirst && !replace()) return false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.InPlace()) continue;
    const bool cut = s.Cut();
    if (cut) {
      for (const auto& w : s.writes)
        if (s.InHeader(w.first) && !write(s, w)) return false;
    }
    std::uint64_t end = s.oldSize;
    for (const auto& w : s.writes) {
      end = std::max<std::uint64_t>(end, w.first + w.second->size());
      if (!s.InHeader(w.first) && !write(s, w)) return false;
    }
    if (!cut && s.FinalSize() != end && !s.Descriptor().Resize(s.FinalSize())) return false;
    dirty[i] = !s.writes.empty() || s.FinalSize() != s.oldSize;
  }
  for (std::size_t i = 0; i < steps.size(); ++i)
    if ((steps[i].CountsRaised() || steps[i].Cut()) && !sync(i)) return false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.CountsRaised()) continue;
    for (const auto& w : s.writes)
      if (s.InHeader(w.first) && !write(s, w)) return false;
    dirty[i] = true;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.Cut()) continue;
    if (!s.Descriptor().Resize(s.FinalSize())) return false;
    dirty[i] = true;
  }
  if (indexFirst && !replace()) return false;
  if (removals) {
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (!sync(i)) return false;
    for (const Step& s : steps)
      if (s.remove && !io::Remove(folder + "/" + s.name)) return false;
  }
  // Without `durable`, the system's write-back takes the rest: pushing each file out
  // here costs a disk request per file on every append.
  if (!durable) return true;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!sync(i)) return false;
  return !removals || io::SyncDirectory(folder);
}

// The journal lists a change's files in the order it changes them: the index files
// ahead of the price files only when the index went first.
bool IndexWentFirst(const std::vector<Undo>& undo) {
  for (const Undo& u : undo)
    if (u.existed) return IndexRecordSize(u.name) > 0;
  return false;
}

// Whether the file holds what the journal recorded of it, so that there is nothing
// to put back (a change cut short before it came to the file): such a file is not
// copied again, which a full disk might not allow.
bool AsRecorded(const io::File& file, const Undo& u) {
  const auto size = file.Size();
  if (!size || *size != u.oldSize) return false;
  Bytes now;
  for (const auto& [offset, bytes] : u.ranges) {
    now.resize(bytes.size());
    if (!file.ReadAt(offset, now.data(), now.size()) || now != bytes) return false;
  }
  return true;
}

// Puts every file back as the journal recorded it, in the opposite order to the
// change's: so the index goes back first after a change that added records.
bool Apply(const std::string& folder, const std::vector<Undo>& undo) {
  if (!RemoveCopies(folder)) return false;
  std::vector<Step> steps;
  for (const Undo& u : undo) {
    Step s;
    s.name = u.name;
    if (!u.existed) {
      s.remove = true;
      steps.push_back(std::move(s));
      continue;
    }
    s.owned = io::File::OpenOrCreate(folder + "/" + u.name, &s.created);
    if (!s.owned.Valid()) return false;
    if (!s.created) {
      if (AsRecorded(s.owned, u)) continue;
      const auto size = s.Descriptor().Size();
      if (!size) return false;
      s.oldSize = *size;
    }
    for (const auto& [offset, bytes] : u.ranges) s.writes.emplace_back(offset, &bytes);
    s.size = u.oldSize;
    steps.push_back(std::move(s));
  }
  return Carry(folder, steps, true, !IndexWentFirst(undo));
}

}  // namespace

Transaction::Change& Transaction::For(const std::string& name) {
  for (Change& c : changes_)
    if (c.name == name) return c;
  changes_.push_back(Change{name, {}, std::nullopt, false, nullptr, std::nullopt});
  return changes_.back();
}

void Transaction::Write(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  if (!bytes.empty()) For(name).writes.emplace_back(offset, std::move(bytes));
}

void Transaction::SetSize(const std::string& name, std::uint64_t size) { For(name).size = size; }

void Transaction::Remove(const std::string& name) { For(name).remove = true; }

void Transaction::Use(const std::string& name, const io::File& file, std::optional<Known> known) {
  Change& change = For(name);
  change.held = &file;
  change.known = known;
}

void Transaction::WriteDifferences(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                                   const std::uint8_t* now, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // An index file changes in a few bytes: equal stretches are passed a block at a time.
    constexpr std::size_t kBlock = 64;
    while (i + kBlock <= size && std::memcmp(before + i, now + i, kBlock) == 0) i += kBlock;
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

int Transaction::Commit() {
  std::vector<Undo> undo;
  std::vector<Step> steps;
  auto abandon = [&] {
    for (const Undo& u : undo)
      if (!u.existed) io::Remove(folder_ + "/" + u.name);
    return int(kFileError);
  };
  for (const Change& c : changes_) {
    Undo u;
    u.name = c.name;
    const std::string path = folder_ + "/" + c.name;
    if (c.remove) {
      Bytes old;
      switch (io::ReadWhole(path, old)) {
        case io::ReadStatus::kAbsent: continue;  // nothing to delete or to put back
        case io::ReadStatus::kFailed: return abandon();
        case io::ReadStatus::kRead: break;
      }
      u.existed = true;
      u.oldSize = old.size();
      if (!old.empty()) u.ranges.emplace_back(0, std::move(old));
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
    const std::uint64_t finalSize = c.size.value_or(end);
    auto save = [&](std::uint64_t from, std::uint64_t to) {
      to = std::min(to, u.oldSize);
      if (from >= to) return true;
      if (c.known && c.known->head && to <= c.known->head->size()) {
        const auto first = c.known->head->begin();
        u.ranges.emplace_back(from, Bytes(first + std::ptrdiff_t(from), first + std::ptrdiff_t(to)));
        return true;
      }
      Bytes old(std::size_t(to - from));
      if (!file.ReadAt(from, old.data(), old.size())) return false;
      u.ranges.emplace_back(from, std::move(old));
      return true;
    };
    bool ok = true;
    for (const auto& [offset, bytes] : c.writes) ok = ok && save(offset, offset + bytes.size());
    if (finalSize < u.oldSize) ok = ok && save(finalSize, u.oldSize);
    s.oldSize = u.oldSize;
    for (const auto& [offset, bytes] : c.writes) s.writes.emplace_back(offset, &bytes);
    s.size = c.size;
    undo.push_back(std::move(u));
    if (!ok) return abandon();
    steps.push_back(std::move(s));
  }

  if (indexFirst_)
    std::stable_partition(undo.begin(), undo.end(), [](const Undo& u) { return IndexRecordSize(u.name) > 0; });
  // An append leaves a readable folder at every step: its journal only serves after a kill.
  const Bytes image = Serialize(undo);
  if (!journal_.WriteAt(0, image.data(), image.size()) || (!appendOnly_ && !journal_.Sync())) {
    Clear(journal_, image.size());
    return abandon();
  }
  if (!Carry(folder_, steps, !appendOnly_, indexFirst_)) {
    // Put everything back now rather than at the next open.
    if (Apply(folder_, undo)) Clear(journal_, image.size());
    return kFileError;
  }
  Clear(journal_, image.size());
  return kOk;
}

bool JournalPending(const io::File& journal) {
  char magic[8];
  return journal.Valid() && journal.ReadAt(0, magic, sizeof magic) && std::memcmp(magic, kMagic, 8) == 0;
}

bool JournalImageValid(const std::vector<std::uint8_t>& image) { return Parse(image).has_value(); }

int RecoverJournal(const std::string& folder, const io::File& journal) {
  if (!JournalPending(journal)) return kOk;
  std::uint8_t header[16];
  const auto size = journal.Size().value_or(0);
  if (!journal.ReadAt(0, header, sizeof header)) return Clear(journal, size) ? kOk : kFileError;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= std::uint64_t(header[8 + i]) << (8 * i);
  std::optional<std::vector<Undo>> undo;
  if (length <= size && length <= kLargestJournal) {
    Bytes image(std::size_t(length), 0);
    if (journal.ReadAt(0, image.data(), image.size())) undo = Parse(image);
  }
  // A journal that is not complete was cut short before any file was touched.
  if (undo && !Apply(folder, *undo)) return kFileError;
  return Clear(journal, size) ? kOk : kFileError;
}

}  // namespace msfl
