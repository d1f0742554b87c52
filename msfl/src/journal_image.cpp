#include "journal_image.h"

#include <zlib.h>

#include <cstring>

namespace msfl::journal {
namespace {

constexpr char kMagic[8] = {'M', 'S', 'F', 'L', 'J', 'N', 'L', '2'};
// Mark, length, flags (kNotSynced, kWriteSteps), number of files.
constexpr std::size_t kHeaderSize = 8 + 8 + 1 + 4;
constexpr std::size_t kSyncedAt = 16;
// The change was not synced: the files it changed may hold more than the disk does. The
// mark stays in the lock file once the journal is cleared, for the next change to see.
constexpr std::uint8_t kNotSynced = 1;
// Each range's parts end at its write's own block steps too (see ForEachPart); journals
// written before this flag split them at the file's blocks only.
constexpr std::uint8_t kWriteSteps = 2;
constexpr std::uint64_t kLargestJournal = std::uint64_t(1) << 32;
// Far beyond the largest index (XMASTER, under 10 MB) or price file (2 MB) a
// folder holds: a journal that would make a file larger is none of ours.
constexpr std::uint64_t kLargestFile = std::uint64_t(1) << 26;
constexpr std::uint64_t kKeepJournalBelow = 1 << 20;  // larger journals are truncated once cleared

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

std::uint64_t Parts(std::uint64_t offset, std::uint64_t size, std::uint64_t split, bool writeSteps) {
  std::uint64_t parts = 0;
  ForEachPart(offset, size, split, writeSteps, [&parts](std::uint64_t, std::uint64_t) { ++parts; });
  return parts;
}

bool SafeName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Bytes Serialize(const std::vector<FileUndo>& undo, bool synced) {
  Bytes out(kMagic, kMagic + 8);
  Put(out, 0, 8);  // length, filled in below
  Put(out, (synced ? 0 : kNotSynced) | kWriteSteps, 1);
  Put(out, undo.size(), 4);
  for (const FileUndo& u : undo) {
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

std::optional<std::vector<FileUndo>> Parse(const Bytes& image) {
  if (image.size() < kHeaderSize + 4 || std::memcmp(image.data(), kMagic, 8) != 0) return std::nullopt;
  Reader r{image, 8};
  const std::uint64_t length = r.Get(8);
  const bool writeSteps = (r.Get(1) & kWriteSteps) != 0;
  if (length != image.size()) return std::nullopt;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= std::uint32_t(image[image.size() - 4 + std::size_t(i)]) << (8 * i);
  if (Crc32(image.data(), image.size() - 4) != stored) return std::nullopt;
  const Bytes body(image.begin(), image.end() - 4);
  Reader b{body, kHeaderSize};
  const std::uint64_t count = r.Get(4);
  std::vector<FileUndo> undo;
  auto bytes = [&b](std::uint64_t size) {
    const std::uint8_t* p = b.Take(size);
    return p ? Bytes(p, p + size) : Bytes();
  };
  for (std::uint64_t i = 0; i < count && b.ok; ++i) {
    FileUndo u;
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
      range.writeSteps = writeSteps;
      const std::uint64_t parts = Parts(range.offset, range.written, range.offset + range.old.size(), writeSteps);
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

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  return std::uint32_t(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
}

std::uint32_t Crc32Joined(std::uint32_t first, std::uint32_t second, std::size_t secondSize) {
  return std::uint32_t(::crc32_combine(first, second, z_off_t(secondSize)));
}

bool Write(const io::File& journal, const std::vector<FileUndo>& undo, bool synced, std::uint64_t* size) {
  const Bytes image = Serialize(undo, synced);
  *size = image.size();
  return journal.WriteAt(0, image.data(), image.size()) && (!synced || journal.Sync());
}

std::optional<std::vector<FileUndo>> Read(const io::File& journal, std::uint64_t* size) {
  *size = journal.Size().value_or(0);
  std::uint8_t header[16];
  if (!journal.ReadAt(0, header, sizeof header)) return std::nullopt;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= std::uint64_t(header[8 + i]) << (8 * i);
  if (length > *size || length > kLargestJournal) return std::nullopt;
  Bytes image(std::size_t(length), 0);
  if (!journal.ReadAt(0, image.data(), image.size())) return std::nullopt;
  return Parse(image);
}

// Synced where the change was: a journal of a finished change that a power failure brought
// back would undo it, or (once other changes came after it) leave its files as they never
// were together.
bool Clear(const io::File& journal, std::uint64_t size, bool sync) {
  const std::uint8_t zero[8] = {};
  if (!journal.WriteAt(0, zero, sizeof zero)) return false;
  if (size > kKeepJournalBelow) journal.Resize(kHeaderSize);
  return !sync || journal.Sync();
}

bool Pending(const io::File& journal) {
  char magic[8];
  return journal.Valid() && journal.ReadAt(0, magic, sizeof magic) && std::memcmp(magic, kMagic, 8) == 0;
}

bool LastNotSynced(const io::File& journal) {
  std::uint8_t last[kHeaderSize] = {};
  return journal.ReadAt(0, last, sizeof last) && (last[kSyncedAt] & kNotSynced) != 0;
}

bool MarkNotSynced(const io::File& journal) {
  // A header with no journal after it, cleared.
  std::uint8_t header[kHeaderSize] = {};
  header[kSyncedAt] = kNotSynced;
  return journal.WriteAt(0, header, sizeof header);
}

}  // namespace msfl::journal
