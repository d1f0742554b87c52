#include "journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "msfl/result.h"

namespace msfl {
namespace {

constexpr char kMagic[8] = {'M', 'S', 'F', 'L', 'J', 'N', 'L', '1'};
constexpr std::size_t kHeaderSize = 8 + 8 + 4;
constexpr std::uint64_t kLargestJournal = std::uint64_t(1) << 32;
constexpr std::uint64_t kKeepJournalBelow = 1 << 20;  // larger journals are truncated once cleared
constexpr std::size_t kMergeGap = 32;                  // nearby differences are written as one range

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
      const std::uint8_t* bytes = b.Take(size);
      if (b.ok) u.ranges.emplace_back(offset, Bytes(bytes, bytes + size));
    }
    if (!SafeName(u.name)) return std::nullopt;
    undo.push_back(std::move(u));
  }
  if (!b.ok || b.at != body.size()) return std::nullopt;
  return undo;
}

// Not synced: should the clearing be lost, the next open rolls the change back,
// which still leaves every file as it was before or after it.
bool Clear(const io::File& journal) {
  const std::uint8_t zero[8] = {};
  if (!journal.WriteAt(0, zero, sizeof zero)) return false;
  const auto size = journal.Size();
  if (size && *size > kKeepJournalBelow) journal.Resize(kHeaderSize);
  return true;
}

bool Apply(const std::string& folder, const std::vector<Undo>& undo) {
  bool ok = true;
  for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
    const std::string path = folder + "/" + u->name;
    if (!u->existed) {
      ok = io::Remove(path) && ok;
      continue;
    }
    io::File file = io::File::OpenReadWrite(path, true);
    if (!file.Valid()) {
      ok = false;
      continue;
    }
    for (auto r = u->ranges.rbegin(); r != u->ranges.rend(); ++r)
      ok = file.WriteAt(r->first, r->second.data(), r->second.size()) && ok;
    ok = file.Resize(u->oldSize) && file.Sync() && ok;
  }
  return io::SyncDirectory(folder) && ok;
}

}  // namespace

Transaction::Change& Transaction::For(const std::string& name) {
  for (Change& c : changes_)
    if (c.name == name) return c;
  changes_.push_back(Change{name, {}, std::nullopt, false});
  return changes_.back();
}

void Transaction::Write(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  if (!bytes.empty()) For(name).writes.emplace_back(offset, std::move(bytes));
}

void Transaction::SetSize(const std::string& name, std::uint64_t size) { For(name).size = size; }

void Transaction::Remove(const std::string& name) { For(name).remove = true; }

void Transaction::Replace(const std::string& name, const std::vector<std::uint8_t>* before,
                          const std::vector<std::uint8_t>& now) {
  const std::size_t common = before ? std::min(before->size(), now.size()) : 0;
  std::size_t i = 0;
  while (i < common) {
    if ((*before)[i] == now[i]) {
      ++i;
      continue;
    }
    std::size_t end = i + 1, same = 0;
    for (std::size_t k = end; k < common && same < kMergeGap; ++k) {
      if ((*before)[k] == now[k]) {
        ++same;
      } else {
        end = k + 1;
        same = 0;
      }
    }
    Write(name, i, Bytes(now.begin() + std::ptrdiff_t(i), now.begin() + std::ptrdiff_t(end)));
    i = end;
  }
  if (now.size() > common) Write(name, common, Bytes(now.begin() + std::ptrdiff_t(common), now.end()));
  if (!before || before->size() != now.size()) SetSize(name, now.size());
}

int Transaction::Commit() {
  struct Target {
    const Change* change;
    io::File file;
    bool created;
  };
  std::vector<Undo> undo;
  std::vector<Target> targets;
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
      targets.push_back(Target{&c, io::File(), false});
      continue;
    }
    // Only a file this change makes may be deleted when it is undone.
    bool created = false;
    io::File file = io::File::OpenOrCreate(path, &created);
    if (!file.Valid()) return abandon();
    u.existed = !created;
    u.oldSize = u.existed ? file.Size().value_or(0) : 0;
    std::uint64_t end = u.oldSize;
    for (const auto& [offset, bytes] : c.writes) end = std::max<std::uint64_t>(end, offset + bytes.size());
    const std::uint64_t finalSize = c.size.value_or(end);
    auto save = [&](std::uint64_t from, std::uint64_t to) {
      to = std::min(to, u.oldSize);
      if (from >= to) return true;
      Bytes old(std::size_t(to - from));
      if (!file.ReadAt(from, old.data(), old.size())) return false;
      u.ranges.emplace_back(from, std::move(old));
      return true;
    };
    bool ok = true;
    for (const auto& [offset, bytes] : c.writes) ok = ok && save(offset, offset + bytes.size());
    if (finalSize < u.oldSize) ok = ok && save(finalSize, u.oldSize);
    undo.push_back(std::move(u));
    if (!ok) return abandon();
    targets.push_back(Target{&c, std::move(file), created});
  }

  const Bytes image = Serialize(undo);
  if (!journal_.WriteAt(0, image.data(), image.size()) || !journal_.Sync()) {
    Clear(journal_);
    return abandon();
  }

  bool ok = true, listChanged = false;
  for (std::size_t i = 0; i < targets.size() && ok; ++i) {
    const Change& c = *targets[i].change;
    const io::File& file = targets[i].file;
    if (c.remove) {
      ok = io::Remove(folder_ + "/" + c.name);
      listChanged = true;
      continue;
    }
    for (const auto& [offset, bytes] : c.writes) ok = ok && file.WriteAt(offset, bytes.data(), bytes.size());
    if (c.size) ok = ok && file.Resize(*c.size);
    ok = ok && file.Sync();
    listChanged = listChanged || targets[i].created;
  }
  // Made or deleted files must be in the folder's list on disk before the journal goes.
  if (ok && listChanged) ok = io::SyncDirectory(folder_);
  if (!ok) {
    // Put everything back now rather than at the next open.
    if (Apply(folder_, undo)) Clear(journal_);
    return kFileError;
  }
  Clear(journal_);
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
  if (!journal.ReadAt(0, header, sizeof header)) return Clear(journal) ? kOk : kFileError;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= std::uint64_t(header[8 + i]) << (8 * i);
  const auto size = journal.Size().value_or(0);
  std::optional<std::vector<Undo>> undo;
  if (length <= size && length <= kLargestJournal) {
    Bytes image(std::size_t(length), 0);
    if (journal.ReadAt(0, image.data(), image.size())) undo = Parse(image);
  }
  // A journal that is not complete was cut short before any file was touched.
  if (undo && !Apply(folder, *undo)) return kFileError;
  return Clear(journal) ? kOk : kFileError;
}

}  // namespace msfl
