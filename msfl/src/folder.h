// One open MetaStock folder: its index, its securities with their handles and
// locks, and every change to its files.
//
// Cross-process locks are one-byte locks in the folder's lock file MSFL.LCK:
// byte 0 guards the index files and the journal for the length of one call,
// byte n is the lock of the security whose price file is F<n>. The same file
// holds the journal of the change in progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index_format.h"
#include "transaction.h"
#include "msfl/msfl.h"
#include "pending_records.h"
#include "posix_io.h"

namespace msfl {

// A bar's place in time as far as an index record can name it: its day, and its time
// where the record holds times (EMASTER for an intraday security).
struct Moment {
  std::int32_t date = 0;
  std::int32_t time = 0;  // HHMMSS * 10, as in records; 0 where the index holds days only
  auto operator<=>(const Moment&) const = default;
};

// The first and last bars of a price file's records.
struct Span {
  Moment first, last;
};

class Folder {
 public:
  using HandleSource = std::function<SecurityHandle()>;

  // How long bytes read from the index files stand for them while their stamps stay:
  // a write may keep the stamp it took before its data arrived, and writes through a
  // shared mapping move it only at the first to a clean page. Tests shorten it.
  static std::chrono::steady_clock::duration indexReadTrustedFor;
  // Whether folders opened from now on have the system report their names' changes;
  // without, they look at the folder instead. Tests turn it off to check that look.
  static bool watchNames;
  // How long a call waits for the folder lock another process holds, on this clock. Tests
  // give another clock.
  static constexpr std::chrono::seconds kLockWait{10};
  static std::chrono::steady_clock::time_point (*lockClock)();

  // The dates of a security whose records were added after its last ones: until they are
  // written, the index gives the dates before, which those records hold.
  struct OwedDates {
    format::Entry given;  // as the index gives it
    format::Entry owed;   // with the first and last dates (and times) of its records now
    io::FileId file;      // its price file as the append left it
  };
  // The dates owed that a close could not write, by file number, and the folder they belong to.
  struct Owed {
    io::FileId folder;
    std::map<std::uint16_t, OwedDates> dates;
  };

  // Opens the folder at a canonical path. kOk, kRepairNeeded (open), or a failure code. `owed`:
  // what an earlier opening's close left, which this opening takes over (and writes, where it
  // may) if it is of the same folder.
  static int Open(const std::string& path, int flags, HandleSource handles, std::unique_ptr<Folder>& out,
                  Owed* owed = nullptr);
  ~Folder();

  const std::string& Path() const { return path_; }
  // Flushes pending writes, writes the dates owed and releases every lock. Dates it could
  // not write (the folder lock held elsewhere too long, a failed write) are left for TakeOwed.
  int Close();
  Owed TakeOwed() { return std::exchange(owedLeft_, Owed{}); }
  int Repair();

  std::uint32_t Count() const { return std::uint32_t(securities_.size()); }
  bool Has(SecurityHandle handle) const { return Find(handle) != nullptr; }
  int DescribeFirst(SecurityInfo* info) const;
  int List(SecurityHandle first, std::uint32_t maximum, SecurityHandle* handles, std::uint32_t* count) const;
  int Describe(SecurityHandle handle, SecurityInfo* info) const;
  int FileName(SecurityHandle handle, std::string& name) const;
  int Add(SecurityInfo* info);
  int Delete(SecurityHandle handle);

  int Lock(SecurityHandle handle, int kind);
  int Unlock(SecurityHandle handle);
  // kUndoneInPart, once, for a security whose change cut short was undone only in part.
  int CountRecords(SecurityHandle handle, std::uint16_t* count);
  int Sync(SecurityHandle handle) const;
  int Read(SecurityHandle handle, PriceRec* buffer, const RecordKey& from, std::uint16_t* count) const;
  int Remove(SecurityHandle handle, const RecordKey& from, std::uint16_t* count);
  int Write(SecurityHandle handle, const PriceRec& record);
  int Flush(SecurityHandle handle);

 private:
  struct Security {
    SecurityHandle handle = 0;
    format::Entry entry;
    int readers = 0;  // read locks held in this process
    bool writer = false;
    io::File data;  // open while locked
    std::string dataName;  // the name it was opened under
    bool dataWritable = false;
    // What the file holds, as far as this process changed it under its lock.
    bool dataKnown = false;
    std::uint64_t dataSize = 0;
    std::vector<std::uint8_t> dataHead;  // its header record
    int fileProblem = kOk;
    PendingRecords records;
    bool Locked() const { return readers > 0 || writer; }
  };
  // An index file kept open between calls: re-reading it then costs no open.
  struct HeldFile {
    io::File file;
    std::string name;  // the name it was opened under
    io::FileId id;     // as it was just before its last read
    bool writable = false;
    // Its stamp was settled at that read: while the stamp stays, so do the bytes.
    bool settled = false;
  };
  // The folder lock for one call, with the folder caught up first (see folder.cpp).
  class CaughtUpLock;

  Folder(std::string path, HandleSource handles) : path_(std::move(path)), handles_(std::move(handles)) {}

  Security* Find(SecurityHandle handle) const;
  // Opens the lock file of the folder the path names, making it where there is none.
  void OpenLockFile();
  // Goes on with `now`, the folder the path names now, when another took the opened one's
  // place (it was moved away and a copy put there): its lock file, journal and files from then on.
  void Follow(const io::FileId& now);
  std::string ActualName(const std::string& canonical) const;
  void ListNames();
  // What a look at the folder found: the id of the folder its path names (none when it cannot
  // be looked at), and the clock that stamps changes as the look began.
  struct FolderLook {
    std::optional<io::FileId> id;
    std::int64_t at = 0;
  };
  FolderLook LookAtFolder() const;
  // Whether an index file may have taken or lost a name since the last look for the names;
  // `folder` is what LookAtFolder gave just before.
  bool IndexNamesMoved(const std::optional<io::FileId>& folder);
  std::string DataFileName(const format::Entry& entry) const;
  // The same, looked for again when no file has that name (another program may have
  // respelled it since the last look, "F1.DAT" as "f1.dat").
  std::string FindDataFile(const format::Entry& entry);
  // *unchanged: the files are those of the last read, unwritten since; nothing was read.
  // `seen`: what LookAtFolder gave under the folder lock.
  int LoadIndex(format::IndexImage& image, bool* unchanged, const FolderLook& seen);
  io::ReadStatus ReadIndexFile(HeldFile& held, const std::string& name, std::vector<std::uint8_t>& out);
  // Reads the index through the files kept open alone, unless none was written
  // since its last read (*unchanged); false on a read error.
  bool ReadHeldIndex(format::IndexImage& image, bool* unchanged);
  // Re-reads the index files and brings the securities in line when another
  // process changed them. Called with the folder lock held; `seen` as for LoadIndex.
  int Refresh(const FolderLook& seen);
  void Adopt(format::IndexImage image);
  // Commits the change; the price files of one that failed and was undone only in part say so at their next count.
  int Commit(Transaction& txn);
  // Commits the change with the index files made to hold `now`, then adopts it.
  int CommitIndex(Transaction& txn, const format::IndexImage& now);
  // The same, leaving the securities as they are.
  int WriteIndex(Transaction& txn, const format::IndexImage& now);
  // Commits the change with these records of the index files replaced; image_ stays as it was.
  // Records of `first` (the same records, in the same order) are written ahead of the rest.
  int WriteIndexRecords(Transaction& txn, const std::vector<format::RecordChange>& changes,
                        const std::vector<format::RecordChange>& first = {});
  static std::vector<std::uint8_t>& IndexFile(format::IndexImage& image, int file);
  int CommitRecords(Security& security);
  // The entry with the dates (and times) the index gives it once these records are written.
  format::Entry AsWritten(format::Entry entry, const std::vector<format::RecordChange>& records);
  // After an append: the security's dates are owed to the index, and shown meanwhile.
  void Owe(Security& security, const format::Entry& dates);
  // After the index was read: the securities whose dates are owed show them, as long as their
  // records give what they gave; the others' are forgotten.
  void ShowOwedDates();
  // Writes the dates owed to the index (ChangeKind::kDatesOfAppends), but a security's whose
  // record or price file another program changed since. Called before any other change and
  // at the close: once per folder and run of appends. Those it fails to write stay owed.
  int WriteOwedDates();
  Security* ByNumber(std::uint16_t fileNumber) const;
  // The security's entry with the dates (and times) of the first and last bars its price
  // file holds both before and after its change, or none where they share none.
  format::Entry Narrowed(const Security& security, const Span& before, const Span& after, bool timed) const;
  // Whether moment m is one the security's records hold at the same place before the change and
  // after it, among those a reader counts while its price file is rewritten in place (or none is
  // rewritten there). `at`: where the file held m before, when known.
  bool Steady(const Security& security, const Moment& m, bool timed,
              std::optional<std::uint32_t> at = std::nullopt) const;
  // The security's entry with the dates (and times) of the first and last bars that so stay,
  // or none where none does.
  format::Entry SteadyDates(const Security& security, bool timed) const;
  PendingRecords::FileReader Reader(const Security& security) const;
  void ReleaseLock(Security& security);

  std::string path_;
  HandleSource handles_;
  io::FileId folderId_;  // the folder the path named at the last look
  io::File lockFile_;
  bool lockWritable_ = false;
  std::map<std::string, std::string> names_;  // upper-case name -> name on disk
  std::optional<std::int64_t> namesListedAt_;
  io::NameWatch nameWatch_;
  // An index file's name was made, removed or renamed since the last look for the names (or may have been).
  bool indexNamesMoved_ = true;
  format::IndexImage image_;
  format::IndexImage loaded_;  // the last read of the index files, kept for its buffers
  bool imageRead_ = false;     // image_ holds what the index files held at their last read
  std::chrono::steady_clock::time_point imageReadAt_;  // when that read began
  HeldFile index_[3];  // MASTER, EMASTER, XMASTER
  bool localStamps_ = false;                 // the folder's changes carry this machine's fine clock
  std::optional<std::int64_t> settledList_;  // the list of names at the last full look, once settled
  bool heldFromLook_ = false;                // index_ holds what the last full look found under the names
  bool emasterAgrees_ = false;
  // Upper-case names of the price files of a change undone only in part: their securities'
  // next count says so.
  std::set<std::string> undoneInPart_;
  bool needsRepair_ = false;
  std::map<std::uint16_t, OwedDates> owedDates_;  // by file number
  Owed owedLeft_;  // what the close could not write
  std::vector<std::unique_ptr<Security>> securities_;  // file-number order
  std::unordered_map<SecurityHandle, Security*> byHandle_;
  mutable Security* lastFound_ = nullptr;  // calls come in runs on one security
  // Price-file bytes on their way to records; calls come one at a time (the library's lock).
  mutable std::vector<std::uint8_t> readBuffer_;
};

}  // namespace msfl
