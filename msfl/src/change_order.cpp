#include "change_order.h"

#include <algorithm>
#include <iterator>

#include "file_roles.h"
#include "msfl/result.h"

namespace msfl {
namespace {

// New copies of the files a change replaces whole (a price file, index files), before they take the files' names.
constexpr const char* kCopyNames[] = {"MSFL.NEW", "MSFL.NW1", "MSFL.NW2", "MSFL.NW3"};

using Bytes = Step::Bytes;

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

// The stages of carrying out a change; each path below puts them in its order.
class Carrier {
 public:
  Carrier(const std::string& folder, std::vector<Step>& steps)
      : folder_(folder), steps_(steps), dirty_(steps.size(), false) {
    for (const Step& s : steps_) removals_ = removals_ || s.remove;
  }

  // Makes every copy first, with its file's owner, group, mode and attributes: a file that
  // cannot have one made so is changed in place, before anything has changed (an index file
  // whose records move only with `indexInPlace`, a price file only with `priceInPlace`, else
  // the change is refused).
  int MakeCopies(bool indexInPlace, bool priceInPlace = true) {
    std::size_t copies = 0;
    for (Step& s : steps_) {
      if (!s.Replaced()) continue;
      const io::NameLook look = s.looked ? *s.looked : io::LookAtName(folder_ + "/" + s.name, s.Descriptor());
      const std::optional<io::Ownership>& ownership = look.replaceable;
      bool alike = ownership.has_value();
      if (alike) {
        if (copies == std::size(kCopyNames)) return Failed();
        s.copyPath = folder_ + "/" + kCopyNames[copies];
        s.copy = io::File::CreateLike(s.copyPath, s.Descriptor(), *ownership, &alike);
        if (s.copy.Valid()) {
          ++copies;
          continue;
        }
        // Not made at all (a full disk), rather than not made alike.
        if (alike) return Failed();
      }
      if (s.Index() ? !indexInPlace : !priceInPlace) {
        RemoveCopies(folder_);
        return s.Index() ? kIndexNotReplaceable : kInPlaceUnplanned;
      }
      s.keptInPlace = true;
    }
    return kOk;
  }

  // Bytes to write first, in place, ahead of every other step.
  bool WriteEarly() {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      for (const auto& w : steps_[i].early)
        if (!Write(steps_[i], w)) return false;
      dirty_[i] = !steps_[i].early.empty();
    }
    return true;
  }

  // Puts every file written so far on the disk.
  bool SyncTouched() {
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (!Sync(i)) return false;
    return true;
  }

  // Files the change makes: filled, and named on the disk, before anything names them.
  bool MakeNewFiles() {
    for (Step& s : steps_) {
      if (!s.created) continue;
      if (!s.owned.Valid()) {
        bool made = false;
        s.owned = io::File::OpenOrCreate(folder_ + "/" + s.name, &made);
        if (!made) return false;
      }
      for (const auto& w : s.writes)
        if (!Write(s, w)) return false;
      if (s.size && !s.Descriptor().Resize(*s.size)) return false;
      if (!s.Descriptor().Sync() || !io::SyncDirectory(folder_)) return false;
    }
    return true;
  }

  // The index files' changes, or the others': copies take their names (the folder synced
  // then with `syncNames`), then the files changed in place get their records, counts and cuts.
  bool ChangeGroup(bool index, bool syncNames) {
    bool replaced = false;
    for (const Step& s : steps_) {
      if (s.Index() != index || !s.Replaced()) continue;
      if (!Fill(s)) return false;
      replaced = true;
    }
    for (const Step& s : steps_)
      if (s.Index() == index && s.Replaced() && !io::Rename(s.copyPath, folder_ + "/" + s.name)) return false;
    if (replaced && syncNames && !io::SyncDirectory(folder_)) return false;
    auto group = [&](std::size_t i) { return steps_[i].Index() == index && steps_[i].InPlace(); };
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (!group(i)) continue;
      const Step& s = steps_[i];
      const bool cut = s.Cut();
      if (cut) {
        for (const auto& w : s.writes)
          if (s.InHeader(w.first) && !Write(s, w)) return false;
      }
      std::uint64_t end = s.oldSize;
      for (const auto& w : s.writes) {
        end = std::max<std::uint64_t>(end, w.first + w.second->size());
        if (!s.InHeader(w.first) && !Write(s, w)) return false;
      }
      if (!cut && s.FinalSize() != end && !s.Descriptor().Resize(s.FinalSize())) return false;
      dirty_[i] = !s.writes.empty() || s.FinalSize() != s.oldSize;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (group(i) && (steps_[i].CountsRaised() || steps_[i].Cut()) && !Sync(i)) return false;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      if (!group(i) || !s.CountsRaised()) continue;
      for (const auto& w : s.writes)
        if (s.InHeader(w.first) && !Write(s, w)) return false;
      dirty_[i] = true;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      if (!group(i) || !s.Cut()) continue;
      if (!s.Descriptor().Resize(s.FinalSize())) return false;
      dirty_[i] = true;
    }
    return true;
  }

  // Files the change deletes go once the rest is on the disk: nothing names them then.
  bool RemoveGone() {
    if (!removals_) return true;
    if (!SyncTouched()) return false;
    for (const Step& s : steps_)
      if (s.remove && !io::Remove(folder_ + "/" + s.name)) return false;
    return true;
  }

  // The deletions' names on the disk.
  bool SyncRemovals() { return !removals_ || io::SyncDirectory(folder_); }

  bool Removals() const { return removals_; }
  // Whether a price file is to be changed in place (MakeCopies said so).
  bool PriceFileInPlace() const {
    for (const Step& s : steps_)
      if (!s.Index() && s.keptInPlace) return true;
    return false;
  }

  int Failed() {
    RemoveCopies(folder_);
    return kFileError;
  }

 private:
  static bool Write(const Step& s, const std::pair<std::uint64_t, const Bytes*>& w) {
    return s.Descriptor().WriteAt(w.first, w.second->data(), w.second->size());
  }
  bool Sync(std::size_t i) {
    if (!dirty_[i]) return true;
    dirty_[i] = false;
    return steps_[i].Descriptor().Sync();
  }

  const std::string& folder_;
  std::vector<Step>& steps_;
  std::vector<bool> dirty_;  // written since its last sync
  bool removals_ = false;
};

// The stages after the copies of a change on the disk when it returns.
int CarryWhole(Carrier& c, bool indexFirst) {
  if (!c.WriteEarly() || !c.SyncTouched() || !c.MakeNewFiles() || !c.ChangeGroup(indexFirst, true) ||
      // What follows must not reach the disk ahead of it.
      !c.SyncTouched() || !c.ChangeGroup(!indexFirst, true) || !c.RemoveGone() || !c.SyncTouched() ||
      !c.SyncRemovals())
    return c.Failed();
  return kOk;
}

}  // namespace

std::uint64_t Step::FinalSize() const {
  std::uint64_t end = oldSize;
  for (const auto& [offset, bytes] : writes) end = std::max<std::uint64_t>(end, offset + bytes->size());
  return size.value_or(end);
}

bool Step::Index() const { return IndexRecordSize(name) > 0; }

bool Step::MovesRecords() const {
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

bool Step::Replaced() const {
  return !created && !remove && !keptInPlace && (!writes.empty() || FinalSize() != oldSize) &&
         (!Index() || MovesRecords());
}

bool Step::InHeader(std::uint64_t offset) const { return offset < HeaderEnd(name); }

bool Step::CountsRaised() const {
  if (!InPlace() || Cut()) return false;
  for (const auto& w : writes)
    if (InHeader(w.first)) return true;
  return false;
}

int CarryAppend(const std::string& folder, std::vector<Step>& steps, const std::function<bool()>& putOnDisk) {
  // Dates are rewritten in the records where they are (however many): no record moves.
  for (Step& s : steps) s.keptInPlace = s.keptInPlace || s.Index();
  Carrier c(folder, steps);
  if (const int rc = c.MakeCopies(false); rc != kOk) return rc;
  if (c.PriceFileInPlace()) return putOnDisk() ? CarryWhole(c, false) : c.Failed();
  // The copies' names reach the disk with the system's write-back, unless files go.
  const bool syncNames = c.Removals();
  if (!c.WriteEarly() || !c.MakeNewFiles() || !c.ChangeGroup(false, syncNames) || !c.ChangeGroup(true, syncNames) ||
      !c.RemoveGone())
    return c.Failed();
  return kOk;
}

int CarryOnDisk(const std::string& folder, std::vector<Step>& steps, bool indexFirst, bool priceInPlace) {
  Carrier c(folder, steps);
  if (const int rc = c.MakeCopies(false, priceInPlace); rc != kOk) return rc;
  return CarryWhole(c, indexFirst);
}

int CarryUndo(const std::string& folder, std::vector<Step>& steps, bool indexFirst) {
  Carrier c(folder, steps);
  if (const int rc = c.MakeCopies(true); rc != kOk) return rc;
  return CarryWhole(c, indexFirst);
}

bool IsCopyName(const std::string& upper) {
  return std::find(std::begin(kCopyNames), std::end(kCopyNames), upper) != std::end(kCopyNames);
}

bool RemoveCopies(const std::string& folder, bool* removed) {
  bool ok = true;
  for (const char* name : kCopyNames) {
    io::FileId id;
    const std::string path = folder + "/" + name;
    if (removed && io::IdOf(path, id) == io::ReadStatus::kRead) *removed = true;
    ok = io::Remove(path) && ok;
  }
  return ok;
}

}  // namespace msfl
