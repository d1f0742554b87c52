// All-or-nothing changes to the files of one folder. Before anything is changed, the
// journal (journal_image.h) records what undoing the change takes; then the files change
// in the order of the change's kind (change_order.h), and the journal is cleared. A
// journal found later belongs to a change that was cut short and is rolled back
// (rollback.h). A kill at any moment leaves a change done or undone; what it promises
// after a power failure depends on its kind:
//
// - kAppend (records added after a price file's last ones, its last one rewritten with
//   them or not): reaches the disk with the system's write-back, a moment after it returns
//   (on the disk when it returns where the price file is changed in place). Where a copy
//   takes the price file's name, a kill leaves the old file or the new one, each whole: no
//   journal is written, and nothing is undone.
// - kDatesOfAppends (index records whose dates cover records appended before): written only
//   once the folder's names and a cleared journal are on the disk, so that no reader ever
//   finds them naming records the disk lacks; they reach the disk with the write-back.
// - kFilesFirst (any other change whose records span what they spanned before, or more):
//   price files before the index records that describe them; on the disk when it returns.
// - kIndexFirst (a change after which the records span no more than before): the index
//   records before the price files; on the disk when it returns.
//
// The caller holds the folder's exclusive lock around Commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix_io.h"

namespace msfl {
namespace journal {
struct FileUndo;
}  // namespace journal

enum class ChangeKind { kAppend, kDatesOfAppends, kFilesFirst, kIndexFirst };

class Transaction {
 public:
  Transaction(std::string folder, const io::File& journal, ChangeKind kind = ChangeKind::kFilesFirst)
      : folder_(std::move(folder)), journal_(journal), kind_(kind) {}

  // `name` is a file name inside the folder; missing files are created.
  void Write(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes);
  void SetSize(const std::string& name, std::uint64_t size);
  // Writes these bytes into an index file ahead of every other step of the change; a
  // Write of the same offset and size gives them their final value later in it. A
  // security's dates go through dates that both its old and its new records hold so.
  void WriteFirst(const std::string& name, std::uint64_t offset, std::vector<std::uint8_t> bytes);
  // Deletes the file; undoing the change puts it back with its contents. Not
  // to be mixed with writes to the same file.
  void Remove(const std::string& name);
  // What the caller knows a file holds now: its size, and its bytes from the start
  // up to head's size (all of an index file, the header of a price file).
  struct Known {
    std::uint64_t size = 0;
    const std::vector<std::uint8_t>* head = nullptr;
  };
  // Changes the file through `file`, a descriptor the caller holds open for reading
  // and writing on it, instead of opening the name again. With `known`, the bytes
  // to keep for undoing are taken from it as far as it goes; with `looked`, the look at
  // the name that the caller took under the folder's lock decides whether a copy may
  // stand in for the file. Not for a file that goes.
  void Use(const std::string& name, const io::File& file, std::optional<Known> known = std::nullopt,
           std::optional<io::NameLook> looked = std::nullopt);
  // Makes the file hold `now`, writing only the bytes that differ from `before`
  // (its current contents; null when it does not exist).
  void Replace(const std::string& name, const std::vector<std::uint8_t>* before, const std::vector<std::uint8_t>& now);
  // The same for the bytes from offset on that `now` covers; before points to what they are now.
  void ReplaceRange(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                    const std::vector<std::uint8_t>& now);

  // The change is planned for price files that copies replace whole: where one must be changed
  // in place after all, Commit changes nothing and returns kInPlaceUnplanned.
  void PlanCopies() { copiesPlanned_ = true; }

  bool Empty() const { return changes_.empty(); }
  // kOk; or, with every file as it was, kFileError, kIndexNotReplaceable when an index
  // file whose records move cannot give way to a copy, or kInPlaceUnplanned (PlanCopies).
  int Commit();
  // After a Commit that failed: the price files of the change when another program changed
  // some of its files meanwhile, which were then left as that program left them.
  const std::vector<std::string>& UndoneInPart() const { return undoneInPart_; }
  // After a Commit that succeeded: the descriptor of the copy that now stands under `name`
  // (a file replaced whole), open for reading and writing; else none.
  io::File TakeCopy(const std::string& name);

 private:
  struct Change {
    std::string name;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> writes;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> early;  // WriteFirst's
    std::optional<std::uint64_t> size;
    bool remove = false;
    const io::File* held = nullptr;
    std::optional<Known> known;
    std::optional<io::NameLook> looked;
  };
  Change& For(const std::string& name);
  // Adds to u (its sizes set) the ranges that undoing change c takes, the bytes it
  // overwrites read through `file`; false when a read fails.
  static bool AddRanges(const Change& c, const io::File& file, journal::FileUndo& u);
  // Writes the stretches where now differs from before, `size` bytes of each from offset on
  // (whole records of an index file, which is how the undoing knows them again).
  void WriteDifferences(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                        const std::uint8_t* now, std::size_t size);

  std::string folder_;
  const io::File& journal_;
  ChangeKind kind_;
  bool copiesPlanned_ = false;
  std::vector<Change> changes_;
  std::vector<std::string> undoneInPart_;
  std::vector<std::pair<std::string, io::File>> copies_;  // the committed change's, by name
};

}  // namespace msfl
