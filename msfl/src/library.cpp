// The library's calls: argument checks, the table of open folders and the
// process-wide handle counter, all behind one lock.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "folder.h"
#include "msfl/msfl.h"
#include "posix_io.h"

namespace msfl {
namespace {

// Folder numbers index this array directly; FolderOf answers null for 0, so slot 0 stays empty and
// at most 255 folders are open at once.
constexpr unsigned kFolderSlots = 256;  // numbers 1..255; 0 is never used
// Callers set SecurityInfo::size to their struct's size; any other value is refused with
// kBadArgument before a folder is touched.
constexpr std::size_t kInfoSize = sizeof(SecurityInfo);
// Longest interval accepted for an intraday security; daily ones have theirs forced to 0 before
// the check.
constexpr unsigned kLongestInterval = 60;

// Every member is read and changed only with mutex held (Initialise locks it itself, the rest go
// through Call); initialised counts Initialise calls not yet matched by ShutDown.
struct State {
  std::mutex mutex;
  int initialised = 0;
  std::unique_ptr<Folder> folders[kFolderSlots];
  unsigned lastHolder = 1;  // the slot that held the last security asked for: calls come in runs
  // Handed out by OpenFolder's allocator to the securities every folder opens; it skips 0 when it
  // wraps, so 0 is never handed out.
  SecurityHandle nextHandle = 1;
  // Dates owed to the index that a close could not write, by folder path, for its next opening.
  std::map<std::string, Folder::Owed> owed;
};

// A function-local static, built on the first call; C++ makes that construction thread-safe.
State& Global() {
  static State state;
  return state;
}

// Runs fn(state) under the library lock once the library is initialised.
template <typename Fn>
int Call(Fn&& fn) {
  State& state = Global();
  std::lock_guard<std::mutex> lock(state.mutex);
  // fn runs with the lock held, so it must not reach Call again: std::mutex is not recursive.
  if (state.initialised == 0) return kNotInitialised;
  // Only bad_alloc becomes a return code; any other exception leaves through the caller, the guard
  // releasing the lock.
  try {
    return fn(state);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

Folder* FolderOf(State& state, FolderNumber number) { return number == 0 ? nullptr : state.folders[number].get(); }

Folder* FolderHolding(State& state, SecurityHandle handle) {
  // The cached slot is tried first, an empty one failing the null test; only a miss scans slots
  // 1..255 and moves the cache to the slot found.
  if (Folder* last = state.folders[state.lastHolder].get(); last && last->Has(handle)) return last;
  for (unsigned n = 1; n < kFolderSlots; ++n) {
    if (state.folders[n] && state.folders[n]->Has(handle)) {
      state.lastHolder = n;
      return state.folders[n].get();
    }
  }
  return nullptr;
}

template <typename Fn>
int WithSecurity(SecurityHandle handle, Fn&& fn) {
  return Call([&](State& state) {
    Folder* folder = FolderHolding(state, handle);
    // The int cast gives both branches of the conditional one type.
    return folder ? fn(*folder) : int(kBadHandle);
  });
}

template <typename Fn>
int WithFolder(FolderNumber number, Fn&& fn) {
  return Call([&](State& state) {
    Folder* folder = FolderOf(state, number);
    return folder ? fn(*folder) : int(kBadFolder);
  });
}

bool IsPeriodicity(char p) { return p == 'I' || p == 'D' || p == 'W' || p == 'M' || p == 'Q' || p == 'Y'; }

// Checks a new security's description and stores it the way the folder will.
int NormaliseNewSecurity(SecurityInfo& info) {
  // strnlen reaching the array's size means no terminating zero inside it: the text fills the
  // field with no room left for one.
  if (strnlen(info.name, sizeof info.name) == sizeof info.name) return kNameTooLong;
  const std::size_t symbol = strnlen(info.symbol, sizeof info.symbol);
  if (symbol == sizeof info.symbol) return kSymbolTooLong;
  if (symbol == 0) return kBadArgument;
  if (!IsPeriodicity(info.periodicity)) return kBadPeriodicity;
  const bool intraday = info.periodicity == 'I';
  // Daily files are made with an interval but looked for with 0: only intraday keeps one.
  if (!intraday) info.interval = 0;
  // Checked after the zeroing, so a daily security's interval never fails here, whatever the
  // caller passed.
  if (info.interval > kLongestInterval) return kBadInterval;
  // A zero mask asks for the default fields of its periodicity.
  if (info.fieldMask == 0) info.fieldMask = intraday ? kIntradayFields : kDailyFields;
  // Only masks that MASTER's field count describes unambiguously.
  const bool maskFits = intraday ? (info.fieldMask == 0xBF || info.fieldMask == 0xFF)
                                 : (info.fieldMask == 0x1F || info.fieldMask == 0x3F || info.fieldMask == 0x7F);
  return maskFits ? int(kOk) : int(kBadFieldMask);
}

}  // namespace

// Calls nest: each successful Initialise is matched by one ShutDown, and only the last ShutDown
// closes the folders. A version mismatch is refused before the lock is taken.
int Initialise(std::uint32_t apiVersion) {
  if (apiVersion != kApiVersion) return kBadArgument;
  State& state = Global();
  std::lock_guard<std::mutex> lock(state.mutex);
  ++state.initialised;
  return kOk;
}

int ShutDown() {
  return Call([](State& state) {
    int result = kOk;
    if (--state.initialised > 0) return result;
    for (auto& folder : state.folders) {
      if (!folder) continue;
      // Every folder is closed and freed even after a failure; the first failing code is the one
      // returned. Dates still owed are dropped with the table.
      if (int rc = folder->Close(); rc != kOk && result == kOk) result = rc;
      folder.reset();
    }
    state.owed.clear();
    return result;
  });
}

int OpenFolder(const char* path, FolderNumber* folder, int flags) {
  if (!path || !*path || !folder) return kBadArgument;
  return Call([&](State& state) {
    // Folders are told apart by canonical path, so two spellings of one directory find the same
    // slot. The directory is made only when the path does not resolve and kOpenCreate is set, then
    // resolved again.
    auto canonical = io::CanonicalPath(path);
    if (!canonical && (flags & kOpenCreate) && io::MakeDirectory(path)) canonical = io::CanonicalPath(path);
    if (!canonical || !io::IsDirectory(*canonical)) return int(kNoFolder);
    unsigned free = 0;
    // One pass finds both an existing opening, whose number goes back with kFolderAlreadyOpen, and
    // the lowest free slot.
    for (unsigned n = 1; n < kFolderSlots; ++n) {
      if (state.folders[n] && state.folders[n]->Path() == *canonical) {
        *folder = FolderNumber(n);
        return int(kFolderAlreadyOpen);
      }
      if (!state.folders[n] && !free) free = n;
    }
    if (!free) return int(kTooManyFolders);
    std::unique_ptr<Folder> opened;
    const auto owed = state.owed.find(*canonical);
    // The allocator runs under the library lock and hands out process-wide handles, so two folders
    // never hold the same one until the counter wraps; after its largest value it goes to 0, then
    // straight on to 1.
    const int rc = Folder::Open(*canonical, flags, [&state] {
      const SecurityHandle h = state.nextHandle++;
      if (state.nextHandle == 0) state.nextHandle = 1;
      return h;
    }, opened, owed != state.owed.end() ? &owed->second : nullptr);
    // Taken over by this opening, or of a folder no longer there.
    if (owed != state.owed.end() && (opened || owed->second.dates.empty())) state.owed.erase(owed);
    // A folder Open hands back is stored whatever rc says, and rc goes to the caller unchanged.
    if (opened) {
      state.folders[free] = std::move(opened);
      *folder = FolderNumber(free);
    }
    return rc;
  });
}

int RepairFolder(FolderNumber folder) {
  return WithFolder(folder, [](Folder& f) { return f.Repair(); });
}

int CloseFolder(FolderNumber folder) {
  return Call([folder](State& state) {
    Folder* f = FolderOf(state, folder);
    if (!f) return int(kBadFolder);
    // The slot is freed even when Close fails; dates it could not write are kept under its path,
    // read before the reset, for the next OpenFolder of that folder.
    const int rc = f->Close();
    if (Folder::Owed left = f->TakeOwed(); !left.dates.empty()) state.owed[f->Path()] = std::move(left);
    state.folders[folder].reset();
    return rc;
  });
}

int CountSecurities(FolderNumber folder, std::uint32_t* count) {
  if (!count) return kBadArgument;
  return WithFolder(folder, [count](Folder& f) {
    *count = f.Count();
    return int(kOk);
  });
}

int DescribeFirstSecurity(FolderNumber folder, SecurityInfo* info) {
  if (!info || info->size != kInfoSize) return kBadArgument;
  return WithFolder(folder, [info](Folder& f) { return f.DescribeFirst(info); });
}

int ListSecurities(FolderNumber folder, SecurityHandle first, std::uint32_t maximum, SecurityHandle* handles,
                   std::uint32_t* count) {
  // handles may be null only when nothing is to be listed.
  if (!count || (!handles && maximum > 0)) return kBadArgument;
  return WithFolder(folder, [&](Folder& f) { return f.List(first, maximum, handles, count); });
}

int DescribeSecurity(SecurityHandle security, SecurityInfo* info) {
  if (!info || info->size != kInfoSize) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.Describe(security, info); });
}

int SecurityFileName(SecurityHandle security, char* buffer, unsigned size) {
  if (!buffer || size == 0) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) {
    std::string name;
    if (const int rc = f.FileName(security, name); rc != kOk) return rc;
    // The name needs size() + 1 bytes with its terminator: a 12-character name needs a buffer of
    // at least 13, and the copy takes the zero too.
    if (name.size() >= size) return int(kBadArgument);
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return int(kOk);
  });
}

int AddSecurity(FolderNumber folder, SecurityInfo* info, int flags) {
  if (!info || info->size != kInfoSize || flags != 0) return kBadArgument;
  // The folder adds the normalised copy; the caller's struct changes only on success, and then
  // shows the values stored (zeroed interval, default mask, and whatever Add filled in).
  SecurityInfo checked = *info;
  if (int rc = NormaliseNewSecurity(checked); rc != kOk) return rc;
  return WithFolder(folder, [&](Folder& f) {
    const int rc = f.Add(&checked);
    if (rc == kOk) *info = checked;
    return rc;
  });
}

int DeleteSecurity(SecurityHandle security, int mode) {
  // Only the mode that deletes the file too is accepted; any other gives kBadArgument.
  if (mode != kDeleteWithFile) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.Delete(security); });
}

int LockSecurity(SecurityHandle security, int kind) {
  if (kind != kLockRead && kind != kLockWrite) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.Lock(security, kind); });
}

int UnlockSecurity(SecurityHandle security) {
  return WithSecurity(security, [&](Folder& f) { return f.Unlock(security); });
}

int CountRecords(SecurityHandle security, std::uint16_t* count) {
  if (!count) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.CountRecords(security, count); });
}

int SyncSecurity(SecurityHandle security) {
  return WithSecurity(security, [&](Folder& f) { return f.Sync(security); });
}

int ReadRecords(SecurityHandle security, PriceRec* buffer, const RecordKey* from, std::uint16_t* count, int mode) {
  // *count is read before any folder is found; buffer may be null only when it is 0. A null from
  // stands for the key {0, 0}.
  if (!count || (!buffer && *count > 0) || mode != kFromKey) return kBadArgument;
  const RecordKey start = from ? *from : RecordKey{0, 0};
  return WithSecurity(security, [&](Folder& f) { return f.Read(security, buffer, start, count); });
}

int RemoveRecords(SecurityHandle security, const RecordKey* from, std::uint16_t* count, int mode) {
  if (!count || mode != kFromKey) return kBadArgument;
  const RecordKey start = from ? *from : RecordKey{0, 0};
  return WithSecurity(security, [&](Folder& f) { return f.Remove(security, start, count); });
}

int WriteRecord(SecurityHandle security, const PriceRec* record, int mode) {
  if (!record || mode != kReplaceOrInsert) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.Write(security, *record); });
}

int FlushWrites(SecurityHandle security, const WriteSummary* summary) {
  // Only the summary's size is checked; its contents are not passed to Flush.
  if (!summary || summary->size != sizeof(WriteSummary)) return kBadArgument;
  return WithSecurity(security, [&](Folder& f) { return f.Flush(security); });
}

}  // namespace msfl
