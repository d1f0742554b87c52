#include "journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "index_format.h"
#include "msfl/result.h"

namespace msfl {
namespace {

constexpr char kMagic[8] = {'M', 'S', 'F', 'L', 'J', 'N', 'L', '2'};
// Mark, length, what the change leaves on the disk (kNotSynced), number of files.
constexpr std::size_t kHeaderSize = 8 + 8 + 1 + 4;
constexpr std::size_t kSyncedAt = 16;
// The change was not synced: the files it changed may hold more than the disk does. The
// mark stays in the lock file once the journal is cleared, for the next change to see.
constexpr std::uint8_t kNotSynced = 1;
constexpr std::uint64_t kLargestJournal = std::uint64_t(1) << 32;
// Far beyond the largest index (XMASTER, under 10 MB) or price file (2 MB) a
// folder holds: a journal that would make a file larger is none of ours.
constexpr std::uint64_t kLargestFile = std::uint64_t(1) << 26;
constexpr std::uint64_t kKeepJournalBelow = 1 << 20;  // larger journals are truncated once cleared
constexpr std::size_t kMergeGap = 32;                  // nearby differences are written as one range
// A disk writes a block of this many bytes whole or not at all: a power failure may cut a
// write short between blocks, never inside one.
constexpr std::uint64_t kBlock = 512;
// New copies of the files a change replaces whole (a price file, index files), before they take the files' names.
constexpr const char* kCopyNames[] = {"MSFL.NEW", "MSFL.NW1", "MSFL.NW2", "MSFL.NW3"};

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  return std::uint32_t(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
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

// Calls fn(from, to) for each part of [offset, offset + size) that lies within one block and
// on one side of `split` (where the file ended before: an undoing puts back the old bytes below
// it and cuts what lies above, so that each part holds old bytes, new ones or none).
template <typename Fn>
void ForEachPart(std::uint64_t offset, std::uint64_t size, std::uint64_t split, Fn&& fn) {
  const std::uint64_t end = offset + size;
  for (std::uint64_t at = offset; at < end;) {
    std::uint64_t to = std::min(end, (at / kBlock + 1) * kBlock);
    if (at < split && split < to) to = split;
    fn(at, to);
    at = to;
  }
}

std::uint64_t Parts(std::uint64_t offset, std::uint64_t size, std::uint64_t split) {
  std::uint64_t parts = 0;
  ForEachPart(offset, size, split, [&parts](std::uint64_t, std::uint64_t) { ++parts; });
  return parts;
}

// One stretch of a file that the change writes, or cuts away.
struct Range {
  std::uint64_t offset = 0;
  std::uint64_t written = 0;  // bytes the change writes from offset on; 0 for the part a cut takes away
  Bytes old;                  // what was there, as far as the file went
  std::uint32_t sum = 0;      // checksum of what the change writes
  std::vector<std::uint32_t> blockSums;  // of each of its parts (see ForEachPart)
  Bytes fresh;                // what the change writes, kept for a file it makes
  Bytes mid;                  // what it writes there first, where it writes twice
};

// What undoing one file takes, and what the change leaves in it.
struct Undo {
  std::string name;
  bool existed = false;  // there before the change
  bool goes = false;     // deleted by it
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::vector<Range> ranges;
};

bool SafeName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Bytes Serialize(const std::vector<Undo>& undo, bool synced) {
  Bytes out(kMagic, kMagic + 8);
  Put(out, 0, 8);  // length, filled in below
  Put(out, synced ? 0 : kNotSynced, 1);
  Put(out, undo.size(), 4);
  for (const Undo& u : undo) {
    Put(out, u.name.size(), 2);
    out.insert(out.end(), u.name.begin(), u.name.end());
    Put(out, (u.existed ? 1 : 0) | (u.goes ? 2 : 0), 1);
    Put(out, u.oldSize, 8);
    Put(out, u.newSize, 8);
    Put(out, u.ranges.size(), 4);
    for (const Range& r : u.ranges) {
      Put(out, r.offset, 8);
      Put(out, r.written, 8);
      Put(out, r.old.size(), 4);
      out.insert(out.end(), r.old.begin(), r.old.end());
      Put(out, r.sum, 4);
      for (const std::uint32_t sum : r.blockSums) Put(out, sum, 4);
      Put(out, r.fresh.size(), 4);
      out.insert(out.end(), r.fresh.begin(), r.fresh.end());
      Put(out, r.mid.size(), 4);
      out.insert(out.end(), r.mid.begin(), r.mid.end());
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
  r.Get(1);
  if (length != image.size()) return std::nullopt;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= std::uint32_t(image[image.size() - 4 + std::size_t(i)]) << (8 * i);
  if (Crc32(image.data(), image.size() - 4) != stored) return std::nullopt;
  const Bytes body(image.begin(), image.end() - 4);
  Reader b{body, kHeaderSize};
  const std::uint64_t count = r.Get(4);
  std::vector<Undo> undo;
  auto bytes = [&b](std::uint64_t size) {
    const std::uint8_t* p = b.Take(size);
    return p ? Bytes(p, p + size) : Bytes();
  };
  for (std::uint64_t i = 0; i < count && b.ok; ++i) {
    Undo u;
    const auto nameSize = b.Get(2);
    const std::uint8_t* name = b.Take(nameSize);
    if (!b.ok) break;
    u.name.assign(reinterpret_cast<const char*>(name), nameSize);
    const std::uint64_t flags = b.Get(1);
    u.existed = (flags & 1) != 0;
    u.goes = (flags & 2) != 0;
    u.oldSize = b.Get(8);
    u.newSize = b.Get(8);
    if (!SafeName(u.name) || u.oldSize > kLargestFile || u.newSize > kLargestFile) return std::nullopt;
    const std::uint64_t ranges = b.Get(4);
    for (std::uint64_t k = 0; k < ranges && b.ok; ++k) {
      Range range;
      range.offset = b.Get(8);
      range.written = b.Get(8);
      const std::uint64_t old = b.Get(4);
      if (range.written > kLargestFile || range.offset > kLargestFile - range.written || old > kLargestFile ||
          range.offset > kLargestFile - old)
        return std::nullopt;
      range.old = bytes(old);
      range.sum = std::uint32_t(b.Get(4));
      const std::uint64_t parts = Parts(range.offset, range.written, range.offset + range.old.size());
      const std::uint8_t* sums = b.Take(parts * 4);
      for (std::uint64_t p = 0; sums && p < parts; ++p) {
        std::uint32_t sum = 0;
        for (int byte = 0; byte < 4; ++byte) sum |= std::uint32_t(sums[p * 4 + std::uint64_t(byte)]) << (8 * byte);
        range.blockSums.push_back(sum);
      }
      const std::uint64_t fresh = b.Get(4);
      if (fresh != 0 && fresh != range.written) return std::nullopt;
      range.fresh = bytes(fresh);
      const std::uint64_t mid = b.Get(4);
      if (mid != 0 && mid != range.written) return std::nullopt;
      range.mid = bytes(mid);
      if (b.ok) u.ranges.push_back(std::move(range));
    }
    undo.push_back(std::move(u));
  }
  if (!b.ok || b.at != body.size()) return std::nullopt;
  return undo;
}

// Invalidates the journal. Synced where the change was: a journal of a finished change
// that a power failure brought back would undo it, or (once other changes came after it)
// leave its files as they never were together.
// `size` is how large the journal file is (at least the last image written to it).
bool Clear(const io::File& journal, std::uint64_t size, bool sync) {
  const std::uint8_t zero[8] = {};
  if (!journal.WriteAt(0, zero, sizeof zero)) return false;
  if (size > kKeepJournalBelow) journal.Resize(kHeaderSize);
  return !sync || journal.Sync();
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

// The price file a name stands for ("F12.DAT", "f300.mwd"): its number and whether it is an MWD.
std::optional<std::pair<std::uint16_t, bool>> PriceFileOf(const std::string& name) {
  const std::string upper = io::Upper(name);
  if (upper.size() < 6 || upper[0] != 'F') return std::nullopt;
  const std::string suffix = upper.substr(upper.size() - 4);
  if (suffix != ".DAT" && suffix != ".MWD") return std::nullopt;
  const std::string digits = upper.substr(1, upper.size() - 5);
  if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long number = std::stoul(digits);
  if (number > format::kLastFileNumber) return std::nullopt;
  return std::pair{std::uint16_t(number), suffix == ".MWD"};
}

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
  std::vector<std::pair<std::uint64_t, const Bytes*>> early;  // in place, ahead of every other step
  std::optional<std::uint64_t> size;
  io::File copy;  // the new copy of a file replaced whole, and its name
  std::string copyPath;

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

// Writes the file's new contents into its copy, the bytes it keeps copied from it, and
// puts them on the disk: renamed over the file, it is the whole old file or the whole
// new one, never a count that differs from the records present, even after a power failure.
bool Fill(const Step& s) {
  const io::File& copy = s.copy;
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

// Makes the changes in an order that leaves, after a kill at any moment and (as
// far as the syncs can tell the disk) after a power failure, files that a
// reader knowing nothing of the journal can read: a new file is filled and
// named on the disk before any other names it; bytes to write first are written
// (and synced) before anything else; the price files change wholly,
// each by a new copy put in its place or in place, before the index records that
// describe them (after them with `indexFirst`); in a file changed in place, records
// are written before the count that covers them, and a count falls before the
// records it leaves out are cut; a file goes only once nothing names it. With
// `durable`, every file is on the disk when it returns, and each step on the disk
// before the next one that must follow it; without, only what that order needs
// after a kill is synced, and the copies' contents before they take their names.
// `undoing` lets an index file whose records move be changed in place (a journal's
// undoing must go through), which a change refuses.
int Carry(const std::string& folder, std::vector<Step>& steps, bool durable, bool indexFirst, bool undoing) {
  // Every copy is made first, with its file's owner, group, mode and attributes: a file that
  // cannot have one made so is changed in place, before anything has changed.
  std::size_t copies = 0;
  for (Step& s : steps) {
    if (!s.Replaced()) continue;
    bool alike = io::Replaceable(folder, folder + "/" + s.name, s.Descriptor());
    if (alike) {
      if (copies == std::size(kCopyNames)) {
        RemoveCopies(folder);
        return kFileError;
      }
      s.copyPath = folder + "/" + kCopyNames[copies];
      s.copy = io::File::CreateLike(s.copyPath, s.Descriptor(), &alike);
      if (s.copy.Valid()) {
        ++copies;
        continue;
      }
      // Not made at all (a full disk), rather than not made alike.
      if (alike) {
        RemoveCopies(folder);
        return kFileError;
      }
    }
    if (s.Index() && !undoing) {
      RemoveCopies(folder);
      return kIndexNotReplaceable;
    }
    s.keptInPlace = true;
  }
  std::vector<bool> dirty(steps.size(), false);
  auto write = [](const Step& s, const std::pair<std::uint64_t, const Bytes*>& w) {
    return s.Descriptor().WriteAt(w.first, w.second->data(), w.second->size());
  };
  auto sync = [&](std::size_t i) {
    if (!dirty[i]) return true;
    dirty[i] = false;
    return steps[i].Descriptor().Sync();
  };
  bool removals = false;
  for (const Step& s : steps) removals = removals || s.remove;
  auto failed = [&folder] {
    RemoveCopies(folder);
    return int(kFileError);
  };

  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const auto& w : steps[i].early)
      if (!write(steps[i], w)) return failed();
    dirty[i] = !steps[i].early.empty();
  }
  for (std::size_t i = 0; i < steps.size() && durable; ++i)
    if (!sync(i)) return failed();

  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    if (!s.created) continue;
    if (!s.owned.Valid()) {
      bool made = false;
      s.owned = io::File::OpenOrCreate(folder + "/" + s.name, &made);
      if (!made) return failed();
    }
    for (const auto& w : s.writes)
      if (!write(s, w)) return failed();
    if (s.size && !s.Descriptor().Resize(*s.size)) return failed();
    if (!s.Descriptor().Sync() || !io::SyncDirectory(folder)) return failed();
  }

  // The index files' changes, or the others': copies take their names, then the files
  // changed in place get their records, counts and cuts.
  auto carry = [&](bool index) {
    bool replaced = false;
    for (const Step& s : steps) {
      if (s.Index() != index || !s.Replaced()) continue;
      if (!Fill(s)) return false;
      replaced = true;
    }
    for (const Step& s : steps)
      if (s.Index() == index && s.Replaced() && !io::Rename(s.copyPath, folder + "/" + s.name)) return false;
    if (replaced && (durable || removals) && !io::SyncDirectory(folder)) return false;
    auto group = [&](std::size_t i) { return steps[i].Index() == index && steps[i].InPlace(); };
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (!group(i)) continue;
      const Step& s = steps[i];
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
      if (group(i) && (steps[i].CountsRaised() || steps[i].Cut()) && !sync(i)) return false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      if (!group(i) || !s.CountsRaised()) continue;
      for (const auto& w : s.writes)
        if (s.InHeader(w.first) && !write(s, w)) return false;
      dirty[i] = true;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      if (!group(i) || !s.Cut()) continue;
      if (!s.Descriptor().Resize(s.FinalSize())) return false;
      dirty[i] = true;
    }
    return true;
  };
  if (!carry(indexFirst)) return failed();
  // What follows must not reach the disk ahead of it.
  for (std::size_t i = 0; i < steps.size() && durable; ++i)
    if (!sync(i)) return failed();
  if (!carry(!indexFirst)) return failed();
  if (removals) {
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (!sync(i)) return failed();
    for (const Step& s : steps)
      if (s.remove && !io::Remove(folder + "/" + s.name)) return failed();
  }
  // Without `durable`, the system's write-back takes the rest: pushing each file out
  // here costs a disk request per file on every append.
  if (!durable) return kOk;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!sync(i)) return failed();
  return !removals || io::SyncDirectory(folder) ? int(kOk) : failed();
}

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

bool RangeAsLeft(const io::File& file, std::uint64_t size, const Range& r) {
  const std::uint64_t oldEnd = r.offset + r.old.size();
  // The old bytes there, as far as the file goes: `from` must be at or after r.offset.
  auto asBefore = [&](std::uint64_t from, std::uint64_t to) {
    to = std::min({to, oldEnd, size});
    return from >= to || Holds(file, from, r.old.data() + (from - r.offset), std::size_t(to - from));
  };
  // A cut: its bytes are there as they were, or gone.
  if (r.written == 0) return asBefore(r.offset, oldEnd);
  bool ok = true;
  std::size_t part = 0;
  ForEachPart(r.offset, r.written, oldEnd, [&](std::uint64_t from, std::uint64_t to) {
    const std::uint32_t sum = r.blockSums[part++];
    if (!ok || from >= size) return;
    // The file ends inside the part: the write did not reach it, or reached it in part.
    if (to > size) {
      ok = asBefore(from, to);
      return;
    }
    if (to <= oldEnd && asBefore(from, to)) return;
    Bytes now(std::size_t(to - from));
    ok = file.ReadAt(from, now.data(), now.size()) &&
         (Crc32(now.data(), now.size()) == sum ||
          (!r.mid.empty() && std::equal(now.begin(), now.end(), r.mid.begin() + std::ptrdiff_t(from - r.offset))));
  });
  return ok;
}

Held Examine(const std::string& path, const Undo& u) {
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
bool RecordsOnly(const Undo& u) {
  const std::uint64_t record = IndexRecordSize(u.name);
  if (record == 0 || !u.existed || u.goes || u.oldSize != u.newSize) return false;
  for (const Range& r : u.ranges)
    if (r.offset < record || r.offset % record != 0 || r.written != record || r.old.size() != record) return false;
  return true;
}

// Where the records such a change wrote are now, as another program left the file
// (its records may have moved): each found holding exactly what the change wrote
// gets its old bytes back.
std::vector<std::pair<std::uint64_t, const Bytes*>> RecordsAsLeft(const std::string& path, const Undo& u) {
  std::vector<std::pair<std::uint64_t, const Bytes*>> found;
  Bytes now;
  if (io::ReadWhole(path, now) != io::ReadStatus::kRead) return found;
  const std::uint64_t record = IndexRecordSize(u.name);
  for (const Range& r : u.ranges) {
    for (std::uint64_t at = record; at + record <= now.size(); at += record) {
      if (Crc32(now.data() + at, record) == r.sum ||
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
    const std::string& folder, const std::vector<Undo>& undo, const std::vector<Held>& held,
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
      const Undo& u = undo[i];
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
bool IndexWentFirst(const std::vector<Undo>& undo) {
  for (const Undo& u : undo)
    if (u.existed) return IndexRecordSize(u.name) > 0;
  return false;
}

// Puts every file back as the journal recorded it, in the opposite order to the
// change's: so the index goes back first after a change that added records. Files
// another program changed since stay as they are, but for the records of a security
// whose dates the change wrote, wherever they are now; a price file the change made
// stays, and one it deleted comes back, only if the index files then list it. With
// `ours`, every file is taken for one this change left (it failed a moment ago).
// kOk, kUndoneInPart (some files were changed since) or kFileError.
int Restore(const std::string& folder, const std::vector<Undo>& undo, bool ours,
            std::vector<std::string>* priceFiles) {
  if (!RemoveCopies(folder)) return kFileError;
  std::vector<Held> held;
  std::vector<std::vector<std::pair<std::uint64_t, const Bytes*>>> restores(undo.size());
  bool changedSince = false, listing = false;
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const Undo& u = undo[i];
    const std::string path = folder + "/" + u.name;
    Held h = Examine(path, u);
    if (ours && h == Held::kChangedSince) h = Held::kAsLeft;
    held.push_back(h);
    if (h == Held::kChangedSince) {
      changedSince = true;
      if (RecordsOnly(u)) restores[i] = RecordsAsLeft(path, u);
    }
    listing = listing || (h == Held::kAsLeft && PriceFileOf(u.name) && (!u.existed || u.goes));
  }
  std::set<std::pair<std::uint16_t, bool>> listed;
  if (listing && !ours) listed = ListedAfter(folder, undo, held, restores);
  auto listedNow = [&](const std::string& name) {
    const auto price = PriceFileOf(name);
    return price && listed.count(*price) != 0;
  };

  std::vector<Step> steps;
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const Undo& u = undo[i];
    const std::string path = folder + "/" + u.name;
    Step s;
    s.name = u.name;
    if (held[i] == Held::kAsBefore) continue;
    if (held[i] == Held::kChangedSince) {
      if (restores[i].empty()) continue;
      s.owned = io::File::OpenReadWrite(path, false);
      const auto size = s.owned.Valid() ? s.owned.Size() : std::nullopt;
      if (!size) return kFileError;
      s.oldSize = *size;
      s.writes = restores[i];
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
    if (u.goes && PriceFileOf(u.name) && !ours && !listedNow(u.name)) continue;
    s.owned = io::File::OpenOrCreate(path, &s.created);
    if (!s.owned.Valid()) return kFileError;
    if (!s.created) {
      const auto size = s.Descriptor().Size();
      if (!size) return kFileError;
      s.oldSize = *size;
    }
    for (const Range& r : u.ranges) {
      s.writes.emplace_back(r.offset, &r.old);
      if (!r.mid.empty()) s.early.emplace_back(r.offset, &r.mid);
    }
    s.size = u.oldSize;
    steps.push_back(std::move(s));
  }
  // A change that wrote an index record twice is undone the same way round: the record goes
  // back to what it was written first, the price file goes back, then the record.
  bool twice = false;
  for (const Undo& u : undo)
    for (const Range& r : u.ranges) twice = twice || !r.mid.empty();
  if (Carry(folder, steps, true, !twice && !IndexWentFirst(undo), true) != kOk) return kFileError;
  if (!changedSince) return kOk;
  if (priceFiles) {
    priceFiles->clear();
    for (const Undo& u : undo)
      if (PriceFileOf(u.name)) priceFiles->push_back(u.name);
  }
  return kUndoneInPart;
}

}  // namespace

Transaction::Change& Transaction::For(const std::string& name) {
  for (Change& c : changes_)
    if (c.name == name) return c;
  changes_.push_back(Change{name, {}, {}, std::nullopt, false, nullptr, std::nullopt});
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

void Transaction::Use(const std::string& name, const io::File& file, std::optional<Known> known) {
  Change& change = For(name);
  change.held = &file;
  change.known = known;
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
      u.existed = u.goes = true;
      u.oldSize = old.size();
      if (!old.empty()) {
        Range r;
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
    u.newSize = finalSize;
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
      Range r;
      r.offset = offset;
      r.written = after.size();
      ok = save(offset, offset + after.size(), r.old);
      r.sum = Crc32(after.data(), after.size());
      ForEachPart(offset, after.size(), offset + r.old.size(), [&](std::uint64_t from, std::uint64_t to) {
        r.blockSums.push_back(Crc32(after.data() + (from - offset), std::size_t(to - from)));
      });
      if (!u.existed) r.fresh = after;
      for (const auto& [at, first] : c.early)
        if (at == offset && first.size() == after.size()) r.mid = first;
      u.ranges.push_back(std::move(r));
    }
    if (ok && finalSize < u.oldSize) {
      Range r;
      r.offset = finalSize;
      ok = save(finalSize, u.oldSize, r.old);
      u.ranges.push_back(std::move(r));
    }
    s.oldSize = u.oldSize;
    for (const auto& [offset, bytes] : c.writes) s.writes.emplace_back(offset, &bytes);
    for (const auto& [offset, bytes] : c.early) s.early.emplace_back(offset, &bytes);
    s.size = c.size;
    undo.push_back(std::move(u));
    if (!ok) return abandon();
    steps.push_back(std::move(s));
  }

  if (indexFirst_)
    std::stable_partition(undo.begin(), undo.end(), [](const Undo& u) { return IndexRecordSize(u.name) > 0; });
  // An append leaves a readable folder at every step: its journal only serves after a kill.
  const bool durable = !appendOnly_;
  // What the journal says the files hold must be what the disk holds, should a power failure
  // bring it back: the files as a change not synced left them (an append's names and dates)
  // go on the disk first. The last change's journal, cleared, says whether it was one.
  std::uint8_t last[kHeaderSize] = {};
  if (durable && journal_.ReadAt(0, last, sizeof last) && (last[kSyncedAt] & kNotSynced) != 0) {
    // A file that goes was synced before it took its name (an append's copy): its name is enough.
    bool ok = io::SyncDirectory(folder_);
    for (const Step& s : steps) ok = ok && (s.created || s.remove || s.Descriptor().Sync());
    if (!ok) return abandon();
  }
  const Bytes image = Serialize(undo, durable);
  if (!journal_.WriteAt(0, image.data(), image.size()) || (durable && !journal_.Sync())) {
    Clear(journal_, image.size(), durable);
    return abandon();
  }
  if (const int rc = Carry(folder_, steps, durable, indexFirst_, false); rc != kOk) {
    // Put everything back now rather than at the next open.
    if (Restore(folder_, undo, true, nullptr) == kOk) Clear(journal_, image.size(), true);
    return rc;
  }
  Clear(journal_, image.size(), durable);
  return kOk;
}

bool JournalPending(const io::File& journal) {
  char magic[8];
  return journal.Valid() && journal.ReadAt(0, magic, sizeof magic) && std::memcmp(magic, kMagic, 8) == 0;
}

bool JournalImageValid(const std::vector<std::uint8_t>& image) { return Parse(image).has_value(); }

int RecoverJournal(const std::string& folder, const io::File& journal, std::vector<std::string>* priceFiles) {
  if (!JournalPending(journal)) return kOk;
  std::uint8_t header[16];
  const auto size = journal.Size().value_or(0);
  if (!journal.ReadAt(0, header, sizeof header)) return Clear(journal, size, true) ? kOk : kFileError;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= std::uint64_t(header[8 + i]) << (8 * i);
  std::optional<std::vector<Undo>> undo;
  if (length <= size && length <= kLargestJournal) {
    Bytes image(std::size_t(length), 0);
    if (journal.ReadAt(0, image.data(), image.size())) undo = Parse(image);
  }
  // A journal that is not complete was cut short before any file was touched.
  const int rc = undo ? Restore(folder, *undo, false, priceFiles) : int(kOk);
  if (rc == kFileError) return rc;
  return Clear(journal, size, true) ? rc : kFileError;
}

}  // namespace msfl
