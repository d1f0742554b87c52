// What a kill or a power failure may leave of a folder's files, from a record of the file
// calls that changed them, and what the library's next open makes of it. A kill leaves every
// call made so far. A power failure leaves what was synced (a file's contents once the file is
// synced, its names once the folder is) and, of the calls not synced yet, any set in the order
// they were made: POSIX promises nothing of them. A write not synced may also reach the disk
// torn: in pieces, each whole or not at all (a disk writes a sector whole, a page as whole
// sectors), which crash-consistency checkers may count from the write's own start too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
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

// How a write not synced tears: into pieces of `size` bytes, counted from the start of the
// file (a disk's sectors, the system's pages) or from the write's own start.
struct Tearing {
  std::uint64_t size = kSector;
  bool fromWrite = false;
  std::string Name() const {
    return std::to_string(size) + (fromWrite ? "-byte steps from each write's start" : "-byte bounds of the file");
  }
};

// The ways a write not synced tears: at the file's sectors and pages, and at those steps from
// each write's start.
inline const Tearing kTearings[] = {{kSector, false}, {4096, false}, {kSector, true}, {4096, true}};

// Which states of a power failure to give (see Disk::EachPowerFailure).
struct PowerFailures {
  std::size_t most = SIZE_MAX;  // of the calls not synced, sets of at most this many
  Tearing tearing;
  // Each set comes again this many times with its writes of more than one piece torn,
  // pieces drawn from `random`: a first part kept, a last part kept, then any of them.
  int tears = 0;
  std::mt19937* random = nullptr;
  // While a set's torn writes have no more pieces than this in all, every way of keeping
  // them comes instead: any pieces of each write, several writes into one block any of them.
  std::size_t everyWay = 0;
};

// Writes torn as `tearing` cuts them, `tears` ways drawn from `random` for each set.
inline PowerFailures TornWrites(int tears, std::mt19937* random, const Tearing& tearing, std::size_t most = SIZE_MAX) {
  PowerFailures how;
  how.most = most;
  how.tearing = tearing;
  how.tears = tears;
  how.random = random;
  return how;
}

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
  FolderFiles OnDisk() const { return With({}, {}); }

  // Calls fn(files) for each state a power failure may leave now: what was synced, with each
  // set of at most `how.most` of the calls not yet synced (every set while they are ten or
  // fewer; beyond, each set that leaves out or takes in at most two of them), and each set
  // again with its writes torn as `how` says. A state may come more than once.
  template <typename Fn>
  void EachPowerFailure(Fn&& fn, const PowerFailures& how = {}) const {
    const std::size_t n = unsynced_.size();
    std::vector<bool> in(n);
    auto call = [&] {
      if (std::size_t(std::count(in.begin(), in.end(), true)) > how.most) return;
      std::vector<std::vector<bool>> kept(n);
      fn(With(in, kept, how.tearing));
      std::vector<std::size_t> torn;  // the set's writes of more than one piece
      std::size_t pieces = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t p = in[k] ? Pieces(unsynced_[k].op, how.tearing).size() : 0;
        if (p > 1) {
          torn.push_back(k);
          pieces += p;
        }
      }
      if (torn.empty()) return;
      if (pieces <= how.everyWay) {
        for (std::uint64_t way = 1; way + 1 < (std::uint64_t(1) << pieces); ++way) {
          std::size_t bit = 0;
          for (const std::size_t k : torn) {
            kept[k].assign(Pieces(unsynced_[k].op, how.tearing).size(), false);
            for (std::size_t piece = 0; piece < kept[k].size(); ++piece) kept[k][piece] = (way >> bit++) & 1;
          }
          fn(With(in, kept, how.tearing));
        }
        return;
      }
      for (int tear = 0; how.random && tear < how.tears; ++tear) {
        for (const std::size_t k : torn) kept[k] = Tear(Pieces(unsynced_[k].op, how.tearing).size(), *how.random, tear);
        fn(With(in, kept, how.tearing));
      }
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

  // The pieces [from, to) a write tears into (none for other calls).
  static std::vector<std::pair<std::uint64_t, std::uint64_t>> Pieces(const Op& op, const Tearing& tearing) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    if (op.kind != Op::kWrite && op.kind != Op::kCopy) return pieces;
    const std::uint64_t end = op.at + op.bytes.size(), origin = tearing.fromWrite ? op.at : 0;
    for (std::uint64_t at = op.at; at < end;) {
      const std::uint64_t to = std::min(end, origin + ((at - origin) / tearing.size + 1) * tearing.size);
      pieces.emplace_back(at, to);
      at = to;
    }
    return pieces;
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

  // Makes the write's pieces that `kept` marks, and no others, reach the file. The file
  // reaches as far as the last piece kept; one lost before it reads as zeros where the file
  // did not reach before.
  static void AlterTorn(std::vector<std::uint8_t>& b, const Op& op, const std::vector<bool>& kept,
                        const Tearing& tearing) {
    const auto pieces = Pieces(op, tearing);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (!kept[k]) continue;
      Op piece = op;
      piece.at = pieces[k].first;
      piece.bytes.assign(op.bytes.begin() + std::ptrdiff_t(pieces[k].first - op.at),
                         op.bytes.begin() + std::ptrdiff_t(pieces[k].second - op.at));
      Alter(b, piece);
    }
  }

  // Which pieces of a write of `pieces` reach the disk: at least one and never all. The
  // tear's number says how: 0, a first part; 1, a last part; others, any.
  static std::vector<bool> Tear(std::size_t pieces, std::mt19937& random, int tear) {
    std::vector<bool> kept(pieces);
    const std::size_t cut = 1 + random() % (pieces - 1);  // 1 .. pieces - 1
    for (std::size_t k = 0; k < pieces; ++k) {
      if (tear == 0) kept[k] = k < cut;
      else if (tear == 1) kept[k] = k >= pieces - cut;
      else kept[k] = random() % 2 != 0;
    }
    if (std::all_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept[random() % pieces] = false;
    if (std::none_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept[random() % pieces] = true;
    return kept;
  }

  // What was synced, with the calls not synced that `in` marks; a write for which `kept`
  // marks pieces (as `tearing` cuts it) reaches the disk in those only.
  FolderFiles With(const std::vector<bool>& in, const std::vector<std::vector<bool>>& kept,
                   const Tearing& tearing = {}) const {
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
          if (k < kept.size() && !kept[k].empty()) {
            AlterTorn(contents[c.file], c.op, kept[k], tearing);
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

// Whether the lock file holds the journal of a change that is not through.
inline bool JournalPending(const FolderFiles& files) {
  const auto it = files.find("MSFL.LCK");
  return it != files.end() && it->second.size() >= 8 && std::memcmp(it->second.data(), "MSFLJNL2", 8) == 0;
}

// The folder as the library's next open leaves it, rolling back a change cut short: put in
// place at `path`, opened, each security's records counted, closed. Problems go to *problems.
inline FolderFiles Recovered(const std::string& path, const FolderFiles& files, const std::string& when,
                      std::vector<std::string>* problems) {
  PutFiles(path, files);
  FolderNumber folder = 0;
  if (const int rc = OpenFolder(path.c_str(), &folder, 0); rc != kOk) {
    problems->push_back(when + ": the open fails with " + std::to_string(rc));
    return files;
  }
  for (SecurityHandle h : AllHandles(folder)) {
    std::uint16_t count = 0;
    if (LockSecurity(h, kLockRead) != kOk || CountRecords(h, &count) != kOk)
      problems->push_back(when + ": a security's count fails (the undoing took a file for another program's)");
    UnlockSecurity(h);
  }
  CloseFolder(folder);
  return ReadFolderFiles(path);
}

}  // namespace msfl::test
