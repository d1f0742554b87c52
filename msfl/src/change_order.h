// The order in which one change reaches a folder's files. Other programs read the folder
// without knowing the journal, so every step leaves a folder they can read: a new file is
// filled before anything names it; a price file, and an index file whose records move (a
// security taken out), is changed by writing its new contents into a copy of its own
// (MSFL.NEW, MSFL.NW1...) that then takes its name, so that it is always whole, old or new;
// all such copies are made before any takes its name; the price files change wholly (copies
// renamed, or counts and records written in place) before the index records describing
// them, or wholly after them; in a file changed in place, records come before the count
// that covers them and a count falls before the records it drops are cut; a file is deleted
// only once nothing names it. A price file that a copy cannot stand in for unnoticed (a
// link, a file whose owner, group or extended attributes this process cannot give a new
// one, a folder it may not change) is changed in place instead, in the same order; an
// index file whose records would move is not changed at all then.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "posix_io.h"

namespace msfl {

// One file's part in a change, ready to be carried out.
struct Step {
  using Bytes = std::vector<std::uint8_t>;
  std::string name;
  io::File owned;                  // opened for this change
  const io::File* held = nullptr;  // or the caller's descriptor
  bool created = false;            // made by this change
  bool remove = false;
  // The look at its name the change's caller took under the folder's lock, if any.
  std::optional<io::NameLook> looked;
  // A file that no copy can stand in for unnoticed (see io::LookAtName): changed in place.
  bool keptInPlace = false;
  std::uint64_t oldSize = 0;
  std::vector<std::pair<std::uint64_t, const Bytes*>> writes;
  std::vector<std::pair<std::uint64_t, const Bytes*>> early;  // in place, ahead of every other step
  std::optional<std::uint64_t> size;
  io::File copy;  // the new copy of a file replaced whole, and its name
  std::string copyPath;

  std::uint64_t FinalSize() const;
  bool Index() const;
  // Whether an index file's change moves the records its count covers now: a
  // record taken out and those after it moved up, or put back. Written in place,
  // the file would list a security twice or miss one for a moment.
  bool MovesRecords() const;
  // A file that was there is changed through a new copy of it, put in its place whole:
  // every price file, and an index file whose records move.
  bool Replaced() const;
  bool InPlace() const { return !created && !remove && !Replaced(); }
  bool Cut() const { return InPlace() && FinalSize() < oldSize; }
  bool InHeader(std::uint64_t offset) const;
  const io::File& Descriptor() const { return held ? *held : owned; }  // open unless the file goes
  bool CountsRaised() const;
};

// What a change planned for copies returns, having changed nothing, where a price file must
// be changed in place after all (see Transaction::PlanCopies); never a result of the library.
inline constexpr int kInPlaceUnplanned = -1;

// The paths, one for each kind of change. Each returns kOk, or kFileError (or
// kIndexNotReplaceable) with no copy left behind and the files as far as it got.

// A change that only adds records after a price file's last ones, or only writes the dates
// that cover records added before (in the index records where they are): the price files,
// then the index. Only what that order needs after a kill is synced, and each copy before
// it takes its name; the rest reaches the disk with the system's write-back. A price file
// that must be changed in place makes it a change on the disk when it returns (a count and
// records the disk may hold apart): then `putOnDisk` is called before anything is written,
// and the rest goes as CarryOnDisk.
int CarryAppend(const std::string& folder, std::vector<Step>& steps, const std::function<bool()>& putOnDisk);

// Any other change: the price files before the index (or, with `indexFirst`, after it),
// with bytes to write first written before either. Each step is on the disk before the
// next one that must follow it, and every file is on the disk when it returns. Without
// `priceInPlace`, a price file no copy can replace fails it with kInPlaceUnplanned first.
int CarryOnDisk(const std::string& folder, std::vector<Step>& steps, bool indexFirst, bool priceInPlace = true);

// The undoing of a change, in the order given: as CarryOnDisk, but an index file whose
// records move is changed in place where no copy can stand in for it (the undoing must go
// through).
int CarryUndo(const std::string& folder, std::vector<Step>& steps, bool indexFirst);

// Removes the copies a change left behind when it stopped (*removed: whether there were
// any); false when one stays.
bool RemoveCopies(const std::string& folder, bool* removed = nullptr);
// Whether an upper-case name is one a change gives its copies.
bool IsCopyName(const std::string& upper);

}  // namespace msfl
