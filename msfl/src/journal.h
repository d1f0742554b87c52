// All-or-nothing changes to the files of one folder. Before anything is changed,
// the bytes about to be overwritten (and the old sizes, and the whole of files
// about to be deleted) go to the folder's journal with checksums of what will be
// written in their place, and are synced; then the changes are made and synced, and
// the journal is cleared and that is synced too, so that no power failure can bring
// a finished change's journal back. A journal found valid later belongs to a change
// that was cut short and is rolled back in each file that still holds what the
// change left there (its old bytes or its new ones, at its old size or its new one):
// a file another program has changed since is left as that program left it.
//
// Other programs read the folder without knowing the journal, so the changes are
// also made in an order that leaves a readable folder at every step: a new file is
// filled before anything names it; a price file, and an index file whose records
// move (a security taken out), is changed by writing its new contents to a file of
// their own (MSFL.NEW, MSFL.NW1...) that then takes its name, so it is always
// whole, old or new; all such copies are made before any takes its name, and the
// price files change wholly (copies renamed, or counts and records written in place)
// before the index records describing them, or wholly after them; in a file
// changed in place, records come before the count that covers them and a count
// falls before the records it drops are cut; a file is deleted only once nothing
// names it; with syncs between wherever that order must hold on disk. Undoing goes
// the other way round, and leaves alone a file the change had not reached yet.
// A price file that a copy cannot stand in for unnoticed (a link, a file whose
// owner, group or extended attributes this process cannot give a new one, a folder
// it may not change) is changed in place instead, with the order above; an index
// file whose records would move is not changed at all then.
//
// The caller holds the folder's exclusive lock around Commit and RecoverJournal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix_io.h"

namespace msfl {

class Transaction {
 public:
  Transaction(std::string folder, const io::File& journal) : folder_(std::move(folder)), journal_(journal) {}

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
  // to keep for undoing are taken from it as far as it goes. Not for a file that goes.
  void Use(const std::string& name, const io::File& file, std::optional<Known> known = std::nullopt);
  // Makes the file hold `now`, writing only the bytes that differ from `before`
  // (its current contents; null when it does not exist).
  void Replace(const std::string& name, const std::vector<std::uint8_t>* before, const std::vector<std::uint8_t>& now);
  // The same for the bytes from offset on that `now` covers; before points to what they are now.
  void ReplaceRange(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                    const std::vector<std::uint8_t>& now);

  // Declares a change that only adds records after a price file's last ones (its last
  // one rewritten with them or not) and updates the dates that cover them, the price
  // file going first: every state it passes through is then a folder any reader can
  // use, so its journal (which still undoes it after a kill) is not synced, nor its
  // clearing (the journal on the disk stays the cleared one of the last change that
  // synced it), and its one sync puts the price file's new copy on the disk before
  // it takes the file's name; the rest reaches the disk with the system's write-back.
  // A power failure soon after may lose such a change, or leave the index's dates out
  // of step with the records, but never a count beyond the records.
  void AppendOnly() { appendOnly_ = true; }
  // Changes the index files before the price files (instead of after), for a change
  // after which the records span no more than before: the index then never names
  // records its price file lacks.
  void IndexFirst() { indexFirst_ = true; }

  bool Empty() const { return changes_.empty(); }
  // kOk; or, with every file as it was, kFileError, or kIndexNotReplaceable when an
  // index file whose records move cannot give way to a copy.
  int Commit();

 private:
  struct Change {
    std::string name;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> writes;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> early;  // WriteFirst's
    std::optional<std::uint64_t> size;
    bool remove = false;
    const io::File* held = nullptr;
    std::optional<Known> known;
  };
  Change& For(const std::string& name);
  // Writes the stretches where now differs from before, `size` bytes of each from offset on
  // (whole records of an index file, which is how the undoing knows them again).
  void WriteDifferences(const std::string& name, std::uint64_t offset, const std::uint8_t* before,
                        const std::uint8_t* now, std::size_t size);

  std::string folder_;
  const io::File& journal_;
  std::vector<Change> changes_;
  bool appendOnly_ = false;
  bool indexFirst_ = false;
};

// Rolls back the change the journal records, if any, where the files still hold what
// it left. kOk; kUndoneInPart when another program changed some of them since (those
// are left as they are, a price file the change made or deleted then stays made or
// deleted as the index files have it, and *priceFiles gets the names of the change's
// price files); or kFileError when the rollback could not be written (the journal is
// then kept for the next try).
int RecoverJournal(const std::string& folder, const io::File& journal,
                   std::vector<std::string>* priceFiles = nullptr);

// Whether a journal holds a change that was not finished (a cheap check).
bool JournalPending(const io::File& journal);

// A journal image in memory: parsed and checked like the one on disk, for tests.
bool JournalImageValid(const std::vector<std::uint8_t>& image);

}  // namespace msfl
