#include "folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "change_order.h"
#include "price_file.h"
#include "repair.h"
#include "rollback.h"

namespace msfl {
namespace {

constexpr const char* kLockFileName = "MSFL.LCK";
constexpr const char* kMasterName = "MASTER";
constexpr const char* kEmasterName = "EMASTER";
constexpr const char* kXmasterName = "XMASTER";
const std::vector<std::string> kIndexNames = {kMasterName, kEmasterName, kXmasterName};
constexpr std::uint64_t kFolderLockByte = 0;

std::int32_t RecordTime(std::int32_t hhmmss) { return hhmmss >= 0 && hhmmss <= 240000 ? hhmmss * 10 : 0; }

void CopyText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// How a security's index records and its price file change in turn, from the file's own
// first and last bars before and after (never from what the index said, which a vendor
// may have left ahead of the bars), so that the index never names a moment outside the
// bars of the file a reader finds beside it: the file first when its bars after cover
// those before; the index first when they lie within them; else the index first narrowed
// to the bars both have, then the file, then the index.
enum class Order { kFileFirst, kIndexFirst, kNarrowFirst };

Order WriteOrder(const std::optional<Span>& before, const std::optional<Span>& after) {
  if (!before) return Order::kFileFirst;
  if (!after) return Order::kIndexFirst;
  if (after->first <= before->first && after->last >= before->last) return Order::kFileFirst;
  if (after->first >= before->first && after->last <= before->last) return Order::kIndexFirst;
  return Order::kNarrowFirst;
}

}  // namespace

std::chrono::steady_clock::duration Folder::indexReadTrustedFor = std::chrono::seconds(1);
bool Folder::watchNames = true;
std::chrono::steady_clock::time_point (*Folder::lockClock)() = std::chrono::steady_clock::now;

// Holds the folder lock for one call and catches the folder up: goes on with the folder the
// path names now, waits for a change in progress elsewhere, rolls back a change that a dead
// process left half done, and re-reads the index.
class Folder::CaughtUpLock {
 public:
  explicit CaughtUpLock(Folder& folder) : folder_(folder) {
    // The look at the folder under its lock serves the index's look too.
    FolderLook seen;
    for (;;) {
      std::optional<io::FileId> moved;
      if (!Take(&moved)) return;
      if (!moved) {
        seen = folder.LookAtFolder();
        if (!seen.id || seen.id->SameFile(folder.folderId_)) break;
        moved = seen.id;
        Release();
      }
      folder.Follow(*moved);
    }
    const io::File& lock = folder.lockFile_;
    // Rolling back is a change too: a process that may not write the lock file reports it instead.
    if (held_ && journal::Pending(lock)) {
      std::vector<std::string> priceFiles;
      const int recovered = folder.lockWritable_ ? RecoverJournal(folder.path_, lock, &priceFiles) : kFileError;
      if (recovered == kFileError) {
        result_ = kFileError;
        return;
      }
      for (const std::string& name : priceFiles) folder.undoneInPart_.insert(io::Upper(name));
      seen = folder.LookAtFolder();
    }
    result_ = folder.Refresh(seen);
  }
  ~CaughtUpLock() { Release(); }
  int Result() const { return result_; }

 private:
  // Takes the lock; false (kFolderBusy) when another process held it for too long. While it
  // is held elsewhere, a path that comes to name another folder gives that one in *moved,
  // nothing taken: the folder that left the path may stay busy, and is no longer the one.
  bool Take(std::optional<io::FileId>* moved) {
    const io::File& lock = folder_.lockFile_;
    if (!lock.Valid()) return true;
    // A lock file opened for reading only takes no exclusive lock; such a process changes nothing.
    auto take = [&] {
      return folder_.lockWritable_ ? lock.TryLockExclusive(kFolderLockByte) : lock.TryLockShared(kFolderLockByte);
    };
    // The wait is measured on the clock: the tries and the sleeps between them take time of their own.
    const auto until = lockClock() + kLockWait;
    while (!take()) {
      if (const FolderLook now = folder_.LookAtFolder(); now.id && !now.id->SameFile(folder_.folderId_)) {
        *moved = now.id;
        return true;
      }
      if (lockClock() >= until) {
        result_ = kFolderBusy;
        return false;
      }
      io::SleepMilliseconds(1);
    }
    held_ = true;
    return true;
  }
  void Release() {
    if (held_) folder_.lockFile_.Unlock(kFolderLockByte);
    held_ = false;
  }

  Folder& folder_;
  bool held_ = false;
  int result_ = kOk;
};

int Folder::Open(const std::string& path, int flags, HandleSource handles, std::unique_ptr<Folder>& out,
                 Owed* owed) {
  std::unique_ptr<Folder> folder(new Folder(path, std::move(handles)));
  if (io::IdOf(path, folder->folderId_) != io::ReadStatus::kRead) return kNoFolder;
  folder->localStamps_ = io::StampsWithLocalClock(path);
  // Only a local file system reports every change; the watch starts before the first look.
  if (folder->localStamps_ && watchNames) folder->nameWatch_ = io::NameWatch::Of(path, kIndexNames);
  folder->ListNames();
  const bool hasIndex = folder->names_.count(kMasterName) || folder->names_.count(kEmasterName) ||
                        folder->names_.count(kXmasterName);
  if (!hasIndex && !(flags & kOpenCreate)) return kNoFolder;
  folder->OpenLockFile();

  CaughtUpLock caughtUp(*folder);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  // Copies that a power failure left named, of a change whose journal it took away (an
  // append's is not on the disk), or that a kill left of an append that needs none: nothing
  // names them.
  if (folder->lockWritable_ && std::any_of(folder->names_.begin(), folder->names_.end(),
                                           [](const auto& name) { return IsCopyName(name.first); })) {
    RemoveCopies(path);
    std::erase_if(folder->names_, [](const auto& name) { return IsCopyName(name.first); });
  }
  if (owed && !owed->dates.empty() && owed->folder.SameFile(folder->folderId_)) {
    folder->owedDates_ = std::exchange(owed->dates, {});
    folder->ShowOwedDates();
    // Under the folder lock already: written now, or at the close.
    if (folder->lockWritable_ && !folder->needsRepair_) folder->WriteOwedDates();
  }
  if (folder->image_.master || folder->image_.emaster || folder->image_.xmaster) {
    out = std::move(folder);
    return out->needsRepair_ ? kRepairNeeded : kOk;
  }
  if (!(flags & kOpenCreate)) return kNoFolder;
  format::IndexImage fresh;
  fresh.master = format::NewMaster();
  fresh.emaster = format::NewEmaster();
  Transaction txn(path, folder->lockFile_);
  if (int rc = folder->CommitIndex(txn, fresh); rc != kOk) return rc;
  out = std::move(folder);
  return kOk;
}

Folder::~Folder() { Close(); }

int Folder::Close() {
  int result = kOk;
  // Committing re-reads the index, which rebuilds the list of securities: walk handles.
  std::vector<SecurityHandle> handles;
  for (const auto& security : securities_) handles.push_back(security->handle);
  for (SecurityHandle handle : handles) {
    Security* security = Find(handle);
    if (security && security->writer && security->records.Dirty()) {
      if (int rc = CommitRecords(*security); rc != kOk && result == kOk) result = rc;
      security = Find(handle);
    }
    if (security && security->Locked()) ReleaseLock(*security);
  }
  if (!owedDates_.empty()) {
    CaughtUpLock caughtUp(*this);
    const int rc = caughtUp.Result() == kOk ? WriteOwedDates() : caughtUp.Result();
    if (result == kOk) result = rc;
    // What is still owed waits for the folder's next opening.
    owedLeft_ = Owed{folderId_, std::exchange(owedDates_, {})};
  }
  lastFound_ = nullptr;
  securities_.clear();
  byHandle_.clear();
  for (HeldFile& held : index_) held = HeldFile();
  heldFromLook_ = false;
  nameWatch_ = io::NameWatch();
  lockFile_ = io::File();
  return result;
}

void Folder::OpenLockFile() {
  const bool existed = names_.count(kLockFileName) != 0;
  const std::string lockPath = path_ + "/" + ActualName(kLockFileName);
  lockFile_ = io::File::OpenReadWrite(lockPath, true);
  lockWritable_ = lockFile_.Valid();
  // A folder we may not write is still read; only this process's locks then apply.
  if (!lockFile_.Valid()) lockFile_ = io::File::OpenReadOnly(lockPath);
  if (lockFile_.Valid() && !existed) {
    io::SyncDirectory(path_);
    names_[kLockFileName] = kLockFileName;
  }
}

void Folder::Follow(const io::FileId& now) {
  folderId_ = now;
  localStamps_ = io::StampsWithLocalClock(path_);
  nameWatch_ = localStamps_ && watchNames ? io::NameWatch::Of(path_, kIndexNames) : io::NameWatch();
  ListNames();
  OpenLockFile();
  // The locks this process holds hold in the new lock file too, as far as nobody there has them.
  for (const auto& security : securities_) {
    if (!security->Locked() || !lockFile_.Valid()) continue;
    const std::uint16_t number = security->entry.fileNumber;
    if (security->writer) {
      lockFile_.TryLockExclusive(number);
    } else {
      lockFile_.TryLockShared(number);
    }
  }
  for (HeldFile& held : index_) held = HeldFile();
  heldFromLook_ = false;
  settledList_.reset();
  imageRead_ = false;
}

Folder::Security* Folder::Find(SecurityHandle handle) const {
  if (lastFound_ && lastFound_->handle == handle) return lastFound_;
  const auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return nullptr;
  lastFound_ = it->second;
  return lastFound_;
}

std::string Folder::ActualName(const std::string& canonical) const {
  const auto it = names_.find(canonical);
  return it == names_.end() ? canonical : it->second;
}

Folder::FolderLook Folder::LookAtFolder() const {
  FolderLook look;
  look.at = io::StampClockNow();
  if (io::FileId id; io::IdOf(path_, id) == io::ReadStatus::kRead) look.id = id;
  return look;
}

bool Folder::IndexNamesMoved(const std::optional<io::FileId>& folder) {
  if (nameWatch_.Touched(folder)) indexNamesMoved_ = true;
  return indexNamesMoved_;
}

void Folder::ListNames() {
  const FolderLook folder = LookAtFolder();
  IndexNamesMoved(folder.id);  // what it reported so far, this look covers
  namesListedAt_ = folder.id ? std::optional(folder.id->changed) : std::nullopt;
  names_ = io::ListNames(path_);
  indexNamesMoved_ = false;
  // A change within the same tick could keep the stamp: such a list is listed again when next needed.
  if (localStamps_ && namesListedAt_ && !io::StampSettled(*namesListedAt_, folder.at)) namesListedAt_.reset();
}

std::string Folder::DataFileName(const format::Entry& entry) const {
  return ActualName("F" + std::to_string(entry.fileNumber) + (entry.extended ? ".MWD" : ".DAT"));
}

std::string Folder::FindDataFile(const format::Entry& entry) {
  io::FileId id;
  std::string name = DataFileName(entry);
  if (io::IdOf(path_ + "/" + name, id) != io::ReadStatus::kAbsent) return name;
  ListNames();
  return DataFileName(entry);
}

io::ReadStatus Folder::ReadIndexFile(HeldFile& held, const std::string& name, std::vector<std::uint8_t>& out) {
  const std::string path = path_ + "/" + name;
  const std::int64_t readAt = io::StampClockNow();
  io::FileId id;
  const io::ReadStatus status = io::IdOf(path, id);
  if (status != io::ReadStatus::kRead) {
    held = HeldFile();
    return status;
  }
  // The name may now stand for another file (a program may replace the index whole).
  if (!held.file.Valid() || held.name != name || !held.id.SameFile(id)) {
    held = HeldFile();
    if (const auto opened = io::OpenExisting(path, lockWritable_, held.file, &held.writable);
        opened != io::ReadStatus::kRead)
      return opened;
    const auto openedId = held.file.Id();
    if (!openedId) {
      held = HeldFile();
      return io::ReadStatus::kFailed;
    }
    held.name = name;
    id = *openedId;
  }
  out.resize(std::size_t(id.size));
  if (!held.file.ReadToEnd(out)) return io::ReadStatus::kFailed;
  held.id = id;
  held.settled = io::StampSettled(id.changed, readAt);
  return io::ReadStatus::kRead;
}

bool Folder::ReadHeldIndex(format::IndexImage& image, bool* unchanged) {
  const std::int64_t readAt = io::StampClockNow();
  std::optional<io::FileId> ids[3];
  *unchanged = imageRead_;
  for (int i = 0; i < 3; ++i) {
    const HeldFile& held = index_[i];
    if (!held.file.Valid()) continue;
    ids[i] = held.file.Id();
    if (!ids[i]) return false;
    if (!held.settled || !ids[i]->SameStamp(held.id)) *unchanged = false;
  }
  if (*unchanged) return true;
  std::optional<std::vector<std::uint8_t>>* files[] = {&image.master, &image.emaster, &image.xmaster};
  for (int i = 0; i < 3; ++i) {
    HeldFile& held = index_[i];
    if (!held.file.Valid()) {
      files[i]->reset();
      continue;
    }
    std::optional<std::vector<std::uint8_t>>& bytes = *files[i];
    if (!bytes) bytes.emplace();
    bytes->resize(std::size_t(ids[i]->size));  // the last read's buffer, mostly: nothing to allocate
    if (!held.file.ReadToEnd(*bytes)) return false;
    held.id = *ids[i];
    held.settled = io::StampSettled(held.id.changed, readAt);
  }
  return true;
}

int Folder::LoadIndex(format::IndexImage& image, bool* unchanged, const FolderLook& seen) {
  *unchanged = false;
  // While the folder's list of names stays as it was at a full look, the files kept
  // open still carry their names (and absent ones are still absent): reading them is
  // enough. The look counts only once the list is older than the clock's last ticks,
  // as a change within a tick may keep the list's stamp.
  const std::int64_t lookedAt = seen.at;
  const std::optional<io::FileId> folder = localStamps_ ? seen.id : std::nullopt;
  const std::optional<std::int64_t> listed = folder ? std::optional(folder->changed) : std::nullopt;
  // Where the list changed, mostly as a price file was replaced, the names stand as well
  // while the watch saw no index name made, removed or renamed since the last listing.
  const bool listStands = listed && settledList_ == listed;
  if (listStands || (listed && nameWatch_.Valid() && heldFromLook_ && !IndexNamesMoved(folder))) {
    if (ReadHeldIndex(image, unchanged)) {
      // A list within the clock's last ticks vouches for nothing.
      if (!listStands) settledList_ = io::StampSettled(*listed, lookedAt) ? listed : std::nullopt;
      return kOk;
    }
  }
  *unchanged = false;
  settledList_.reset();
  heldFromLook_ = false;

  std::optional<std::vector<std::uint8_t>>* files[] = {&image.master, &image.emaster, &image.xmaster};
  const char* names[] = {kMasterName, kEmasterName, kXmasterName};
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> absent;
    for (int i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> bytes;
      switch (ReadIndexFile(index_[i], ActualName(names[i]), bytes)) {
        case io::ReadStatus::kRead: *files[i] = std::move(bytes); break;
        case io::ReadStatus::kAbsent:
          files[i]->reset();
          absent.push_back(names[i]);
          break;
        case io::ReadStatus::kFailed: return kFileError;
      }
    }
    // Another program may have made a file under another spelling. Each price
    // file written changes the list, so the names the system reports changed, then a
    // look for the missing names, come before listing them all.
    if (absent.empty() || attempt == 1) break;
    const std::optional<io::FileId> now = LookAtFolder().id;
    if ((now ? std::optional(now->changed) : std::nullopt) == namesListedAt_ || !IndexNamesMoved(now)) break;
    if (!io::HoldsAnyOf(path_, absent)) {
      indexNamesMoved_ = false;
      break;
    }
    const auto before = names_;
    ListNames();
    if (names_ == before) break;
  }
  if (listed && io::StampSettled(*listed, lookedAt)) settledList_ = listed;
  heldFromLook_ = true;
  return kOk;
}

int Folder::Refresh(const FolderLook& seen) {
  format::IndexImage& now = loaded_;
  const auto lookedAt = std::chrono::steady_clock::now();
  // Unchanged stamps do not prove unchanged bytes for long: read them again.
  if (lookedAt - imageReadAt_ >= indexReadTrustedFor) imageRead_ = false;
  bool unchanged = false;
  if (int rc = LoadIndex(now, &unchanged, seen); rc != kOk) {
    // A read that failed part-way took new stamps for the files it got through: they
    // would vouch for an image that is not what the files hold.
    imageRead_ = false;
    return rc;
  }
  if (unchanged) return kOk;
  imageRead_ = true;
  imageReadAt_ = lookedAt;
  if (now.master == image_.master && now.emaster == image_.emaster && now.xmaster == image_.xmaster &&
      (image_.master || image_.emaster || image_.xmaster))
    return kOk;
  Adopt(std::exchange(now, format::IndexImage()));
  return kOk;
}

void Folder::Adopt(format::IndexImage image) {
  image_ = std::move(image);
  format::ParsedIndex parsed = format::Parse(image_);
  emasterAgrees_ = parsed.emasterAgrees;
  needsRepair_ = parsed.damaged;
  std::unordered_map<std::uint16_t, std::unique_ptr<Security>*> byNumber;
  for (auto& old : securities_) byNumber[old->entry.fileNumber] = &old;
  std::vector<std::unique_ptr<Security>> next;
  for (format::Entry& entry : parsed.entries) {
    std::unique_ptr<Security> security;
    const auto it = byNumber.find(entry.fileNumber);
    if (it != byNumber.end() && *it->second && format::SameSecurity((*it->second)->entry, entry))
      security = std::move(*it->second);
    if (!security) {
      security = std::make_unique<Security>();
      security->handle = handles_();
    }
    security->entry = std::move(entry);
    next.push_back(std::move(security));
  }
  // Securities that left the index lose their handles (and any lock on them).
  for (auto& old : securities_)
    if (old && old->Locked()) ReleaseLock(*old);
  std::stable_sort(next.begin(), next.end(),
                   [](const auto& a, const auto& b) { return a->entry.fileNumber < b->entry.fileNumber; });
  lastFound_ = nullptr;
  securities_ = std::move(next);
  byHandle_.clear();
  for (const auto& s : securities_) byHandle_[s->handle] = s.get();
  ShowOwedDates();
}

Folder::Security* Folder::ByNumber(std::uint16_t fileNumber) const {
  const auto it = std::lower_bound(securities_.begin(), securities_.end(), fileNumber,
                                   [](const auto& s, std::uint16_t n) { return s->entry.fileNumber < n; });
  return it != securities_.end() && (*it)->entry.fileNumber == fileNumber ? it->get() : nullptr;
}

int Folder::CommitIndex(Transaction& txn, const format::IndexImage& now) {
  if (int rc = WriteIndex(txn, now); rc != kOk) return rc;
  Adopt(now);
  // What was written, not what was read: the next look reads the files again.
  imageRead_ = false;
  return kOk;
}

int Folder::WriteIndex(Transaction& txn, const format::IndexImage& now) {
  const std::pair<const char*, const std::optional<std::vector<std::uint8_t>>*> files[] = {
      {kMasterName, &image_.master}, {kEmasterName, &image_.emaster}, {kXmasterName, &image_.xmaster}};
  const std::optional<std::vector<std::uint8_t>>* after[] = {&now.master, &now.emaster, &now.xmaster};
  for (int i = 0; i < 3; ++i) {
    if (!*after[i]) continue;
    const auto& before = *files[i].second;
    const std::string name = ActualName(files[i].first);
    txn.Replace(name, before ? &*before : nullptr, **after[i]);
    // The index was read whole through these under the same folder lock.
    if (index_[i].writable && index_[i].name == name && before)
      txn.Use(name, index_[i].file, Transaction::Known{before->size(), &*before});
  }
  if (int rc = Commit(txn); rc != kOk) return rc;
  for (int i = 0; i < 3; ++i)
    if (*after[i] && !names_.count(files[i].first)) names_[files[i].first] = files[i].first;
  return kOk;
}

std::vector<std::uint8_t>& Folder::IndexFile(format::IndexImage& image, int file) {
  std::optional<std::vector<std::uint8_t>>* files[] = {&image.master, &image.emaster, &image.xmaster};
  return **files[file];
}

int Folder::WriteIndexRecords(Transaction& txn, const std::vector<format::RecordChange>& changes,
                              const std::vector<format::RecordChange>& first) {
  const char* names[] = {kMasterName, kEmasterName, kXmasterName};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const format::RecordChange& change = changes[i];
    const std::vector<std::uint8_t>& before = IndexFile(image_, change.file);
    const std::string name = ActualName(names[change.file]);
    const auto at = before.begin() + std::ptrdiff_t(change.offset);
    if (i < first.size() && !std::equal(first[i].bytes.begin(), first[i].bytes.end(), at)) {
      txn.WriteFirst(name, change.offset, first[i].bytes);
      txn.Write(name, change.offset, change.bytes);
    } else {
      txn.ReplaceRange(name, change.offset, before.data() + change.offset, change.bytes);
    }
    // The index was read whole through these under the same folder lock.
    const HeldFile& held = index_[change.file];
    if (held.writable && held.name == name) txn.Use(name, held.file, Transaction::Known{before.size(), &before});
  }
  return Commit(txn);
}

int Folder::Commit(Transaction& txn) {
  const int rc = txn.Commit();
  for (const std::string& name : txn.UndoneInPart()) undoneInPart_.insert(io::Upper(name));
  return rc;
}

int Folder::Repair() {
  CaughtUpLock caughtUp(*this);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  if (!needsRepair_) return kOk;
  if (int rc = WriteOwedDates(); rc != kOk) return rc;
  ListNames();
  const format::IndexImage rebuilt = RepairedIndex(path_, names_, image_);
  Transaction txn(path_, lockFile_);
  if (int rc = CommitIndex(txn, rebuilt); rc != kOk) return rc;
  return needsRepair_ ? kFolderDamaged : kOk;
}

int Folder::DescribeFirst(SecurityInfo* info) const {
  if (securities_.empty()) return kNoSecurities;
  return Describe(securities_.front()->handle, info);
}

int Folder::List(SecurityHandle first, std::uint32_t maximum, SecurityHandle* handles, std::uint32_t* count) const {
  std::size_t i = 0;
  while (i < securities_.size() && securities_[i]->handle != first) ++i;
  if (i == securities_.size()) return kBadHandle;
  std::uint32_t n = 0;
  for (; i < securities_.size() && n < maximum; ++i) handles[n++] = securities_[i]->handle;
  *count = n;
  return kOk;
}

int Folder::FileName(SecurityHandle handle, std::string& name) const {
  const Security* security = Find(handle);
  if (!security) return kBadHandle;
  name = DataFileName(security->entry);
  return kOk;
}

int Folder::Describe(SecurityHandle handle, SecurityInfo* info) const {
  const Security* security = Find(handle);
  if (!security) return kBadHandle;
  const format::Entry& e = security->entry;
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  info->handle = handle;
  CopyText(info->name, sizeof info->name, e.name);
  CopyText(info->symbol, sizeof info->symbol, e.symbol);
  info->periodicity = e.periodicity;
  info->interval = e.interval;
  info->firstDate = std::uint32_t(e.firstDate);
  info->lastDate = std::uint32_t(e.lastDate);
  if (pricefile::HasTime(e.fieldMask)) {
    info->firstTime = std::uint32_t(RecordTime(e.firstTime));
    info->lastTime = std::uint32_t(RecordTime(e.lastTime));
  }
  info->collectionDate = std::uint32_t(e.collectionDate);
  info->fieldMask = e.fieldMask;
  return kOk;
}

int Folder::Add(SecurityInfo* info) {
  CaughtUpLock caughtUp(*this);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  if (needsRepair_) return kFolderNeedsRepair;
  if (int rc = WriteOwedDates(); rc != kOk) return rc;

  format::Entry entry;
  entry.symbol.assign(info->symbol, strnlen(info->symbol, sizeof info->symbol));
  entry.name.assign(info->name, strnlen(info->name, sizeof info->name));
  entry.periodicity = info->periodicity;
  entry.interval = info->interval;
  entry.fieldMask = info->fieldMask;
  entry.firstDate = std::int32_t(info->firstDate);
  entry.lastDate = std::int32_t(info->lastDate);
  entry.collectionDate = std::int32_t(info->collectionDate);
  // Trailing blanks are padding in the index files: they would not read back.
  for (std::string* text : {&entry.symbol, &entry.name})
    while (!text->empty() && text->back() == ' ') text->pop_back();
  if (entry.symbol.empty()) return kBadArgument;
  for (const auto& s : securities_) {
    const format::Entry& e = s->entry;
    if (e.symbol == entry.symbol && e.periodicity == entry.periodicity && e.interval == entry.interval)
      return kSecurityExists;
  }

  // The lowest free DAT number while MASTER has room, then the next MWD number.
  ListNames();
  auto used = [this](unsigned n, bool extended) {
    for (const auto& s : securities_)
      if (s->entry.fileNumber == n) return true;
    return names_.count("F" + std::to_string(n) + (extended ? ".MWD" : ".DAT")) != 0;
  };
  std::size_t inMaster = 0;
  for (const auto& s : securities_) inMaster += s->entry.extended ? 0 : 1;
  unsigned number = 0;
  if (inMaster < format::kMasterCapacity) {
    for (unsigned n = 1; n <= format::kMasterCapacity && !number; ++n)
      if (!used(n, false)) number = n;
  }
  if (!number) {
    unsigned next = format::kFirstExtendedFile;
    if (image_.xmaster && image_.xmaster->size() >= 20)
      next = std::max<unsigned>(next, unsigned((*image_.xmaster)[18] | ((*image_.xmaster)[19] << 8)));
    for (const auto& s : securities_) next = std::max<unsigned>(next, unsigned(s->entry.fileNumber) + 1);
    while (next <= format::kLastFileNumber && used(next, true)) ++next;
    if (next > format::kLastFileNumber) return kTooManySecurities;
    number = next;
    entry.extended = true;
  }
  entry.fileNumber = std::uint16_t(number);
  std::vector<format::Entry> existing;
  for (const auto& s : securities_) existing.push_back(s->entry);

  format::IndexImage now = image_;
  format::AppendEntry(now, existing, entry);
  Transaction txn(path_, lockFile_);
  const std::size_t recordSize = pricefile::RecordSize(entry.fieldMask);
  std::vector<std::uint8_t> header(recordSize);
  pricefile::EncodeHeader(header.data(), recordSize, 0);
  const std::string dataName = DataFileName(entry);
  txn.Write(dataName, 0, header);
  txn.SetSize(dataName, recordSize);
  if (int rc = CommitIndex(txn, now); rc != kOk) return rc;
  names_[io::Upper(dataName)] = dataName;
  for (const auto& s : securities_) {
    if (s->entry.fileNumber == number) {
      info->handle = s->handle;
      return kOk;
    }
  }
  return kFolderDamaged;
}

int Folder::Delete(SecurityHandle handle) {
  if (Security* s = Find(handle); s && s->Locked()) return kSecurityInUse;
  CaughtUpLock caughtUp(*this);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  if (needsRepair_) return Find(handle) ? kFolderNeedsRepair : kBadHandle;
  if (int rc = WriteOwedDates(); rc != kOk) return rc;
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  const std::uint16_t number = security->entry.fileNumber;
  if (lockFile_.Valid() && !lockFile_.TryLockExclusive(number)) return kSecurityInUse;
  const std::string dataName = FindDataFile(security->entry);
  format::IndexImage now = image_;
  format::RemoveEntry(now, security->entry);
  // The price file goes in the same change as the index entry, so that undoing
  // the change after a crash brings back both or neither.
  Transaction txn(path_, lockFile_);
  txn.Remove(dataName);
  const int rc = CommitIndex(txn, now);
  if (lockFile_.Valid()) lockFile_.Unlock(number);
  if (rc != kOk) return rc;
  names_.erase(io::Upper(dataName));
  return kOk;
}

PendingRecords::FileReader Folder::Reader(const Security& security) const {
  // Two pointers: small enough for the function object to hold without allocating.
  const Security* reading = &security;
  std::vector<std::uint8_t>* bytes = &readBuffer_;
  return [reading, bytes](std::uint32_t index, std::uint32_t count, PriceRec* out) {
    if (count == 0) return true;
    const std::uint16_t mask = reading->entry.fieldMask;
    const std::size_t size = pricefile::RecordSize(mask);
    const std::size_t length = std::size_t(count) * size;
    // Grows without clearing: the read fills what is used.
    if (bytes->size() < length) bytes->resize(length);
    const io::File& file = reading->data;
    if (!file.Valid() || !file.ReadAt(std::uint64_t(index + 1) * size, bytes->data(), length)) return false;
    pricefile::DecodeRecords(bytes->data(), count, mask, out);
    return true;
  };
}

int Folder::Lock(SecurityHandle handle, int kind) {
  if (Security* s = Find(handle); s && (s->writer || (kind == kLockWrite && s->readers > 0))) return kSecurityInUse;
  CaughtUpLock caughtUp(*this);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (security->readers > 0) {
    ++security->readers;
    return kOk;
  }
  const std::uint16_t number = security->entry.fileNumber;
  if (lockFile_.Valid()) {
    const bool locked = kind == kLockWrite ? lockFile_.TryLockExclusive(number) : lockFile_.TryLockShared(number);
    if (!locked) return kSecurityInUse;
  }
  // Price files are looked for as the index files are: another program may have respelled one.
  for (int look = 0; look < 2; ++look) {
    if (look == 1) {
      if (security->data.Valid() || errno != ENOENT) break;
      ListNames();
    }
    security->dataName = DataFileName(security->entry);
    const std::string path = path_ + "/" + security->dataName;
    security->data = kind == kLockWrite ? io::File::OpenReadWrite(path, false) : io::File::OpenReadOnly(path);
    security->dataWritable = kind == kLockWrite && security->data.Valid();
    if (!security->data.Valid() && errno != ENOENT) security->data = io::File::OpenReadOnly(path);
  }
  const std::size_t recordSize = pricefile::RecordSize(security->entry.fieldMask);
  pricefile::Extent extent{0, false};
  security->fileProblem = kOk;
  if (!security->data.Valid()) {
    security->fileProblem = kPriceFileMissing;
  } else {
    // The header record is kept: the flush needs it, and the file's size, to undo itself.
    const std::optional<std::uint64_t> size = security->data.Size();
    security->dataHead.assign(std::size_t(std::min<std::uint64_t>(size.value_or(0), recordSize)), 0);
    security->dataKnown =
        size && security->data.ReadAt(0, security->dataHead.data(), security->dataHead.size());
    security->dataSize = size.value_or(0);
    std::uint8_t header[4] = {};
    if (security->dataKnown && security->dataHead.size() >= sizeof header)
      std::copy_n(security->dataHead.begin(), sizeof header, header);
    extent = pricefile::Inspect(header, security->dataSize, recordSize);
    if (extent.damaged) security->fileProblem = kPriceFileDamaged;
  }
  security->records.Reset(extent.count, pricefile::HasTime(security->entry.fieldMask));
  if (kind == kLockWrite) {
    security->writer = true;
  } else {
    security->readers = 1;
  }
  return kOk;
}

void Folder::ReleaseLock(Security& security) {
  if (lockFile_.Valid()) lockFile_.Unlock(security.entry.fileNumber);
  security.readers = 0;
  security.writer = false;
  security.data = io::File();
  security.dataWritable = false;
  security.dataKnown = false;
  security.records.Reset(0, false);
}

int Folder::Unlock(SecurityHandle handle) {
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->Locked()) return kNotLocked;
  if (security->readers > 1) {
    --security->readers;
    return kOk;
  }
  int rc = kOk;
  if (security->writer && security->records.Dirty()) rc = CommitRecords(*security);
  // Refresh may have dropped the security while committing.
  if ((security = Find(handle)) != nullptr) ReleaseLock(*security);
  return rc;
}

int Folder::CountRecords(SecurityHandle handle, std::uint16_t* count) {
  const Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->Locked()) return kNotLocked;
  *count = std::uint16_t(security->records.Count());
  if (security->fileProblem == kOk && !undoneInPart_.empty() &&
      undoneInPart_.erase(io::Upper(DataFileName(security->entry))) != 0)
    return kUndoneInPart;
  return security->fileProblem;
}

int Folder::Sync(SecurityHandle handle) const { return Find(handle) ? kOk : kBadHandle; }

int Folder::Read(SecurityHandle handle, PriceRec* buffer, const RecordKey& from, std::uint16_t* count) const {
  const Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->Locked()) return kNotLocked;
  const auto reader = Reader(*security);
  std::uint32_t start = 0;
  if (int rc = security->records.Find(reader, from, &start); rc != kOk) return rc;
  const std::uint32_t n = std::min<std::uint32_t>(*count, security->records.Count() - start);
  if (int rc = security->records.Read(reader, start, n, buffer); rc != kOk) return rc;
  *count = std::uint16_t(n);
  return kOk;
}

int Folder::Remove(SecurityHandle handle, const RecordKey& from, std::uint16_t* count) {
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->writer) return kNotLocked;
  if (needsRepair_) return kFolderNeedsRepair;
  const auto reader = Reader(*security);
  std::uint32_t start = 0;
  if (int rc = security->records.Find(reader, from, &start); rc != kOk) return rc;
  const std::uint32_t n = std::min<std::uint32_t>(*count, security->records.Count() - start);
  if (int rc = security->records.Remove(reader, start, n); rc != kOk) return rc;
  *count = std::uint16_t(n);
  return kOk;
}

int Folder::Write(SecurityHandle handle, const PriceRec& record) {
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->writer) return kNotLocked;
  if (needsRepair_) return kFolderNeedsRepair;
  // Keep in memory exactly what the file will hold.
  PriceRec stored;
  if (int rc = pricefile::Normalise(record, security->entry.fieldMask, stored); rc != kOk) return rc;
  return security->records.Write(Reader(*security), stored);
}

int Folder::Flush(SecurityHandle handle) {
  Security* security = Find(handle);
  if (!security) return kBadHandle;
  if (!security->writer) return kNotLocked;
  return security->records.Dirty() ? CommitRecords(*security) : kOk;
}

int Folder::CommitRecords(Security& security) {
  const SecurityHandle handle = security.handle;
  CaughtUpLock caughtUp(*this);
  if (caughtUp.Result() != kOk) return caughtUp.Result();
  Security* s = Find(handle);
  if (!s) return kBadHandle;
  if (needsRepair_) return kFolderNeedsRepair;

  const std::uint16_t mask = s->entry.fieldMask;
  const std::size_t recordSize = pricefile::RecordSize(mask);
  const PendingRecords& records = s->records;
  const std::uint32_t count = records.Count();
  const auto reader = Reader(*s);

  // The price file's first and last bars before the change and after it, as the index names them.
  const bool timed = pricefile::HasTime(mask) && !s->entry.extended && image_.emaster && emasterAgrees_;
  auto moment = [timed](const PriceRec& bar) { return Moment{bar.date, timed ? bar.time : 0}; };
  std::optional<Span> before, after;
  if (const std::uint32_t stored = records.FileCount(); stored > 0) {
    PriceRec first, last;
    if (records.ReadFromFile(reader, 0, &first) != kOk || records.ReadFromFile(reader, stored - 1, &last) != kOk)
      return kFileError;
    before = Span{moment(first), moment(last)};
  }
  format::Entry entry = s->entry;
  if (count > 0) {
    PriceRec first, last;
    if (records.Read(reader, 0, 1, &first) != kOk || records.Read(reader, count - 1, 1, &last) != kOk)
      return kFileError;
    after = Span{moment(first), moment(last)};
    entry.firstDate = first.date;
    entry.lastDate = last.date;
    if (pricefile::HasTime(mask)) {
      entry.firstTime = first.time / 10;
      entry.lastTime = last.time / 10;
    }
  } else {
    // An emptied security must not go on claiming the range of the records it lost.
    entry.firstDate = entry.lastDate = 0;
    if (pricefile::HasTime(mask)) entry.firstTime = entry.lastTime = 0;
  }
  const Order order = WriteOrder(before, after);

  // The file the lock opened takes the change, if its name still stands for it, under
  // whatever spelling another program gave it since. The same look tells whether a copy
  // may take its place.
  std::string dataName = DataFileName(s->entry);
  io::NameLook look;
  if (s->dataWritable && s->dataName == dataName) look = io::LookAtName(path_ + "/" + dataName, s->data);
  if (!look.names && s->dataWritable) {
    dataName = FindDataFile(s->entry);
    look = io::LookAtName(path_ + "/" + dataName, s->data);
  }
  // Changed in place, the file's records are rewritten under the count it had (under the count
  // after, where that falls first), and after a power failure some of their sectors may be new
  // and others old: while the file changes, the index names only moments of records that stay
  // where they are, whichever those are. A copy is the old file or the new one, whole.
  bool steady = true;
  const std::uint32_t stored = records.FileCount();
  if (order == Order::kFileFirst && before) {
    steady = Steady(*s, before->first, timed, 0) && Steady(*s, before->last, timed, stored - 1);
  } else if (order == Order::kIndexFirst && after) {
    steady = Steady(*s, after->first, timed, 0) && Steady(*s, after->last, timed, count - 1);
  }
  std::optional<format::Entry> narrowedDates;
  if (order == Order::kNarrowFirst) {
    narrowedDates = Narrowed(*s, *before, *after, timed);
    const format::Entry& n = *narrowedDates;
    steady = !n.firstDate || (Steady(*s, Moment{n.firstDate, timed ? n.firstTime * 10 : 0}, timed) &&
                              Steady(*s, Moment{n.lastDate, timed ? n.lastTime * 10 : 0}, timed));
  }

  // The change, planned for a price file changed in place or replaced whole by a copy.
  ChangeKind kind = ChangeKind::kFilesFirst;
  auto commit = [&](bool inPlace) {
    // What adds records after the last ones, its last one rewritten or not (a history update's
    // answer begins with the stored last bar), passes through readable folders only; the dates
    // that cover them are owed to the index, which until then gives days its records still hold
    // (a security's first records are no such change). Any other change has the dates owed
    // written first.
    kind = ChangeKind::kFilesFirst;
    if (before && records.KeepsAllButTheLast(reader) && order == Order::kFileFirst) kind = ChangeKind::kAppend;
    if (order == Order::kIndexFirst) kind = ChangeKind::kIndexFirst;
    std::optional<format::Entry> interim = narrowedDates;
    if (inPlace && !steady) {
      interim = SteadyDates(*s, timed);
      kind = ChangeKind::kFilesFirst;
    }
    if (kind != ChangeKind::kAppend) {
      if (int rc = WriteOwedDates(); rc != kOk) return rc;
    }
    std::vector<format::RecordChange> narrowed;
    if (interim) narrowed = format::DateRecords(image_, *interim, emasterAgrees_);

    std::vector<std::uint8_t> header(recordSize);
    pricefile::EncodeHeader(header.data(), recordSize, count);
    // Written records were checked by Write; the rest were read from the file and go back as they were.
    std::vector<std::uint8_t> tail(records.Tail().size() * recordSize);
    pricefile::StoreRecords(records.Tail().data(), records.Tail().size(), mask, tail.data());

    Transaction txn(path_, lockFile_, kind);
    if (look.names) {
      std::optional<Transaction::Known> known;
      if (s->dataKnown) known = Transaction::Known{s->dataSize, &s->dataHead};
      txn.Use(dataName, s->data, known, look);
    }
    if (!inPlace && !steady) txn.PlanCopies();
    txn.Write(dataName, 0, header);
    txn.Write(dataName, std::uint64_t(records.Prefix() + 1) * recordSize, std::move(tail));
    txn.SetSize(dataName, std::uint64_t(count + 1) * recordSize);

    // Only this security's records change: neither the rest of the index nor its parse.
    const std::vector<format::RecordChange> dates = format::DateRecords(image_, entry, emasterAgrees_);
    if (kind == ChangeKind::kAppend) {
      if (int rc = Commit(txn); rc != kOk) return rc;
      Owe(*s, AsWritten(entry, dates));
    } else {
      if (int rc = WriteIndexRecords(txn, dates, narrowed); rc != kOk) return rc;
      for (const format::RecordChange& change : dates)
        std::copy(change.bytes.begin(), change.bytes.end(),
                  IndexFile(image_, change.file).begin() + std::ptrdiff_t(change.offset));
      imageRead_ = false;
      format::ReadDates(image_, s->entry, emasterAgrees_);
    }
    s->dataHead = std::move(header);
    // The change made the price file, or put a new one in its place: the lock goes on with that
    // one, through the copy's own descriptor where a copy took the name.
    io::File copy = txn.TakeCopy(dataName);
    s->data = copy.Valid() ? std::move(copy) : io::File::OpenReadWrite(path_ + "/" + dataName, false);
    return int(kOk);
  };
  int rc = commit(!look.names || !look.replaceable);
  // The folder refused the copy as it was made: the file changes in place after all.
  if (rc == kInPlaceUnplanned) rc = commit(true);
  if (rc != kOk) return rc;
  s->dataName = dataName;
  s->dataWritable = s->data.Valid();
  s->dataSize = std::uint64_t(count + 1) * recordSize;
  s->dataKnown = s->data.Valid();
  names_[io::Upper(dataName)] = dataName;
  s->fileProblem = kOk;
  s->records.Reset(count, pricefile::HasTime(mask));
  if (kind == ChangeKind::kAppend) owedDates_[s->entry.fileNumber].file = s->data.Id().value_or(io::FileId{});
  return kOk;
}

}  // namespace msfl
