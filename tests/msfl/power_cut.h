// What a kill or a power failure may leave of a folder's files, from a record of the file
// calls that changed them. A kill leaves every call made so far. A power failure leaves what
// was synced (a file's contents once the file is synced, its names once the folder is) and,
// of the calls not synced yet, any set in the order they were made: POSIX promises nothing
// of them. A write not synced may also reach the disk torn: some of its sectors there, others
// not, each whole (a disk writes a sector whole or not at all, a page as whole sectors).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plain_reader.h"

namespace msfl::test {

// One call that changed a file of the folder (or synced one, or the folder: name "").
struct Op {
  enum Kind { kCreate, kWrite, kCopy, kResize, kRemove, kRename, kSync, kSyncFolder } kind;
  std::string name;
  std::uint64_t at = 0;             // the offset written or copied to, or the new size
  std::vector<std::uint8_t> bytes;  // written or copied
  std::string to;                   // the new name
};

// What a disk writes whole or not at all.
inline constexpr std::uint64_t kSector = 512;

inline void Alter(std::vector<std::uint8_t>& b, const Op& op) {
  if (op.kind == Op::kResize) {
    b.resize(op.at);
    return;
  }
  if (b.size() < op.at + op.bytes.size()) b.resize(op.at + op.bytes.size());
  std::copy(op.bytes.begin(), op.bytes.end(), b.begin() + std::ptrdiff_t(op.at));
}

// A folder's files as the system holds them and as its disk does: names lead to files,
// so that a file keeps its contents when it takes another name.
class Disk {
 public:
  explicit Disk(const FolderFiles& start) {
    for (const auto& [name, bytes] : start) {
      names_[name] = contents_.size();
      contents_.push_back(bytes);
    }
    synced_ = contents_;
    namesOnDisk_ = names_;
  }

  void Do(const Op& op) {
    switch (op.kind) {
      case Op::kCreate: unsynced_.push_back({op, File(op.name)}); break;
      case Op::kWrite:
      case Op::kCopy:
      case Op::kResize: {
        const std::size_t file = File(op.name);
        Alter(contents_[file], op);
        unsynced_.push_back({op, file});
        break;
      }
      case Op::kRemove:
        if (names_.count(op.name)) unsynced_.push_back({op, names_[op.name]});
        names_.erase(op.name);
        break;
      case Op::kRename:
        if (names_.count(op.name)) {
          unsynced_.push_back({op, names_[op.name]});
          names_[op.to] = names_[op.name];
        }
        names_.erase(op.name);
        break;
      case Op::kSync:
        if (names_.count(op.name)) {
          const std::size_t file = names_[op.name];
          synced_[file] = contents_[file];
          std::erase_if(unsynced_, [file](const Call& c) { return c.file == file && !c.Naming(); });
        }
        break;
      case Op::kSyncFolder:
        namesOnDisk_ = names_;
        std::erase_if(unsynced_, [](const Call& c) { return c.Naming(); });
        break;
    }
  }

  // The files as the system holds them: what a kill leaves.
  FolderFiles Now() const {
    FolderFiles files;
    for (const auto& [name, file] : names_) files[name] = contents_[file];
    return files;
  }

  // What a power failure leaves when no call that was not synced got to the disk.
  FolderFiles OnDisk() const { return With({}); }

  // Calls fn(files) for each state a power failure may leave now: what was synced, with each
  // set of at most `most` of the calls not yet synced (every set while they are ten or fewer;
  // beyond, each set that leaves out or takes in at most two of them). With `tears`, each set
  // comes again that many times with its writes of more than one sector torn, sectors drawn
  // from `random`: a first part kept, a last part kept, then any of them.
  template <typename Fn>
  void EachPowerFailure(Fn&& fn, std::size_t most = SIZE_MAX, int tears = 0, std::mt19937* random = nullptr) const {
    const std::size_t n = unsynced_.size();
    std::vector<bool> in(n);
    auto call = [&] {
      if (std::size_t(std::count(in.begin(), in.end(), true)) > most) return;
      fn(With(in));
      if (!random) return;
      bool tearable = false;
      for (std::size_t k = 0; k < n; ++k) tearable = tearable || (in[k] && Sectors(unsynced_[k].op) > 1);
      for (int tear = 0; tearable && tear < tears; ++tear) fn(With(in, random, tear));
    };
    if (n <= 10) {
      for (std::uint32_t set = 0; set < (1u << n); ++set) {
        for (std::size_t k = 0; k < n; ++k) in[k] = (set >> k) & 1;
        call();
      }
      return;
    }
    for (const bool rest : {false, true}) {
      for (std::size_t a = 0; a <= n; ++a) {
        for (std::size_t b = a; b <= n; ++b) {
          if (b == a && a != n) continue;
          std::fill(in.begin(), in.end(), rest);
          if (a < n) in[a] = !rest;
          if (b < n) in[b] = !rest;
          call();
        }
      }
    }
  }

 private:
  struct Call {
    Op op;
    std::size_t file;
    bool Naming() const { return op.kind == Op::kCreate || op.kind == Op::kRemove || op.kind == Op::kRename; }
  };

  std::size_t File(const std::string& name) {
    if (!names_.count(name)) {
      names_[name] = contents_.size();
      contents_.emplace_back();
      synced_.emplace_back();
    }
    return names_[name];
  }

  // How many sectors of its file a write covers (none for other calls).
  static std::size_t Sectors(const Op& op) {
    if ((op.kind != Op::kWrite && op.kind != Op::kCopy) || op.bytes.empty()) return 0;
    return std::size_t((op.at + op.bytes.size() - 1) / kSector - op.at / kSector + 1);
  }

  // Makes the write's sectors that `kept` marks, and no others, reach the file. The file
  // reaches as far as the last sector kept; one lost before it reads as zeros where the file
  // did not reach before.
  static void AlterTorn(std::vector<std::uint8_t>& b, const Op& op, const std::vector<bool>& kept) {
    std::uint64_t at = op.at;
    for (std::size_t sector = 0; at < op.at + op.bytes.size(); ++sector) {
      const std::uint64_t to = std::min<std::uint64_t>(op.at + op.bytes.size(), (at / kSector + 1) * kSector);
      if (kept[sector]) {
        Op piece = op;
        piece.at = at;
        piece.bytes.assign(op.bytes.begin() + std::ptrdiff_t(at - op.at), op.bytes.begin() + std::ptrdiff_t(to - op.at));
        Alter(b, piece);
      }
      at = to;
    }
  }

  // Which sectors of a write of `sectors` reach the disk: at least one and never all. The
  // tear's number says how: 0, a first part; 1, a last part; others, any.
  static std::vector<bool> Tear(std::size_t sectors, std::mt19937& random, int tear) {
    std::vector<bool> kept(sectors);
    const std::size_t cut = 1 + random() % (sectors - 1);  // 1 .. sectors - 1
    for (std::size_t k = 0; k < sectors; ++k) {
      if (tear == 0) kept[k] = k < cut;
      else if (tear == 1) kept[k] = k >= sectors - cut;
      else kept[k] = random() % 2 != 0;
    }
    if (std::all_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept[random() % sectors] = false;
    if (std::none_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept[random() % sectors] = true;
    return kept;
  }

  // What was synced, with the calls not synced that `in` marks; with `random`, their writes
  // of more than one sector torn as Tear's number `tear` says.
  FolderFiles With(const std::vector<bool>& in, std::mt19937* random = nullptr, int tear = 0) const {
    std::vector<std::vector<std::uint8_t>> contents = synced_;
    std::map<std::string, std::size_t> names = namesOnDisk_;
    for (std::size_t k = 0; k < unsynced_.size(); ++k) {
      if (k >= in.size() || !in[k]) continue;
      const Call& c = unsynced_[k];
      switch (c.op.kind) {
        case Op::kCreate: names.try_emplace(c.op.name, c.file); break;
        case Op::kRemove:
          if (names.count(c.op.name) && names[c.op.name] == c.file) names.erase(c.op.name);
          break;
        case Op::kRename:
          if (names.count(c.op.name) && names[c.op.name] == c.file) names.erase(c.op.name);
          names[c.op.to] = c.file;
          break;
        default:
          if (const std::size_t sectors = Sectors(c.op); random && sectors > 1) {
            AlterTorn(contents[c.file], c.op, Tear(sectors, *random, tear));
          } else {
            Alter(contents[c.file], c.op);
          }
          break;
      }
    }
    FolderFiles files;
    for (const auto& [name, file] : names) files[name] = contents[file];
    return files;
  }

  std::vector<std::vector<std::uint8_t>> contents_, synced_;  // per file
  std::map<std::string, std::size_t> names_, namesOnDisk_;
  std::vector<Call> unsynced_;  // calls a sync has not yet put on the disk, in order
};

}  // namespace msfl::test
