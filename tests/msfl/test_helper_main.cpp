// A second process for the file library's tests.
//   hold <folder> <symbol> <read|write>  locks the security, prints "locked", holds the lock until stdin closes
//   replace <folder> <old> <new>         deletes security <old> and adds a daily security <new>
//   churn <folder> <generation> [symbol] prints "ready", then rewrites every security (or the one
//                                        named) again and again, counting generations up from the one given
//   grow <folder> <first>                prints "ready", then again and again adds a daily security
//                                        G<first>, G<first + 1>... and appends GrowthStep bars to every one
//   update <folder> <first>              updates every security again and again, from the first-th on
//                                        in file-number order, to its next generation of history_updates.h,
//                                        as a history run saves its answers through the price file (but
//                                        one named OTHER, another program's)
//   recycle <folder> <first> <symbol>    adds the symbol when the folder lacks it (a kill came between
//                                        taking it out and adding it again; "-" for none), then again
//                                        and again takes a security out and adds one of the same symbol
//                                        with three bars, the k-th time (from the first-th on) the
//                                        (7k mod n)-th of the folder's n symbols in byte order; prints
//                                        "take <symbol>" before each and "done <symbol>" after
//   update-one <folder> <index>          updates the index-th security (in file-number order) once, as
//                                        update does, and exits 0
//   append <folder> <symbol> <count>     appends that many daily bars, a day apart, after the security's
//                                        last one, prints "appended", and closes the folder once stdin closes
// With MSFL_KILL_AT=<n> in its environment the helper kills itself (SIGKILL) at its n-th call
// that changes or syncs a file, before the call is made.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history_updates.h"
#include "msfl/msfl.h"

namespace {

using namespace msfl;

// Counts the calls that change or sync a file, and dies at the one MSFL_KILL_AT names.
void Reached() {
  static const long killAt = [] {
    const char* at = std::getenv("MSFL_KILL_AT");
    return at ? std::atol(at) : 0L;
  }();
  static long calls = 0;
  if (killAt > 0 && ++calls == killAt) ::kill(::getpid(), SIGKILL);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  Reached();
  return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
}
extern "C" ssize_t pwrite64(int fd, const void* buffer, std::size_t size, off_t offset) {
  Reached();
  return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
}
extern "C" int ftruncate(int fd, off_t size) {
  Reached();
  return int(::syscall(SYS_ftruncate, fd, size));
}
extern "C" int ftruncate64(int fd, off_t size) {
  Reached();
  return int(::syscall(SYS_ftruncate, fd, size));
}
extern "C" int fdatasync(int fd) {
  Reached();
  return int(::syscall(SYS_fdatasync, fd));
}
extern "C" int fsync(int fd) {
  Reached();
  return int(::syscall(SYS_fsync, fd));
}
extern "C" int rename(const char* from, const char* to) {
  Reached();
  return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
extern "C" int unlink(const char* path) {
  Reached();
  return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
extern "C" ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, std::size_t size, unsigned flags) {
  Reached();
  return ssize_t(::syscall(SYS_copy_file_range, in, inAt, out, outAt, size, flags));
}

namespace {

std::vector<SecurityHandle> AllSecurities(FolderNumber folder) {
  std::uint32_t count = 0;
  CountSecurities(folder, &count);
  if (count == 0) return {};
  SecurityInfo first{};
  first.size = sizeof first;
  DescribeFirstSecurity(folder, &first);
  std::vector<SecurityHandle> handles(count);
  std::uint32_t got = 0;
  ListSecurities(folder, first.handle, count, handles.data(), &got);
  handles.resize(got);
  return handles;
}

// The security with this symbol; 0 when there is none.
SecurityHandle BySymbol(FolderNumber folder, const char* symbol) {
  for (SecurityHandle h : AllSecurities(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    if (std::strcmp(info.symbol, symbol) == 0) return h;
  }
  return 0;
}

// Waits until the test closes the helper's input.
void WaitForTheEndOfInput() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

int Hold(FolderNumber folder, const char* symbol, bool write) {
  const SecurityHandle h = BySymbol(folder, symbol);
  if (h == 0) return 4;
  if (LockSecurity(h, write ? kLockWrite : kLockRead) != kOk) return 3;
  std::printf("locked\n");
  std::fflush(stdout);
  WaitForTheEndOfInput();
  UnlockSecurity(h);
  return 0;
}

int Append(FolderNumber folder, const char* symbol, int count) {
  const SecurityHandle h = BySymbol(folder, symbol);
  if (h == 0) return 4;
  if (LockSecurity(h, kLockWrite) != kOk) return 3;
  std::uint16_t stored = 0;
  const RecordKey from{0, 0};
  std::vector<PriceRec> all(65535);
  if (CountRecords(h, &stored) != kOk || stored == 0) return 9;
  if (ReadRecords(h, all.data(), &from, &stored, kFromKey) != kOk) return 9;
  const PriceRec last = all[stored - 1];
  for (int i = 1; i <= count; ++i) {
    PriceRec r = last;
    r.date = last.date + i;  // days of one month
    if (WriteRecord(h, &r, kReplaceOrInsert) != kOk) return 6;
  }
  if (UnlockSecurity(h) != kOk) return 6;
  std::printf("appended\n");
  std::fflush(stdout);
  WaitForTheEndOfInput();
  return 0;
}

int Replace(FolderNumber folder, const char* old, const char* fresh) {
  for (SecurityHandle h : AllSecurities(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    if (std::strcmp(info.symbol, old) == 0 && DeleteSecurity(h, kDeleteWithFile) != kOk) return 7;
  }
  SecurityInfo info{};
  info.size = sizeof info;
  std::strncpy(info.symbol, fresh, sizeof info.symbol - 1);
  std::strncpy(info.name, fresh, sizeof info.name - 1);
  info.periodicity = 'D';
  return AddSecurity(folder, &info, 0) == kOk ? 0 : 8;
}

// Generation g gives every security RecordsFor(g) daily bars whose close and volume are g.
int Churn(FolderNumber folder, int first, const char* only) {
  std::vector<SecurityHandle> handles;
  for (SecurityHandle h : AllSecurities(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    if (!only || std::strcmp(info.symbol, only) == 0) handles.push_back(h);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (int g = first;; ++g) {
    for (SecurityHandle h : handles) {
      SecurityInfo info{};
      info.size = sizeof info;
      DescribeSecurity(h, &info);
      if (LockSecurity(h, kLockWrite) != kOk) return 5;
      std::uint16_t count = 0;
      CountRecords(h, &count);
      const RecordKey from{0, 0};
      RemoveRecords(h, &from, &count, kFromKey);
      const int n = 40 + (g * 37) % 300;
      for (int i = 0; i < n; ++i) {
        PriceRec r{};
        r.date = 19990101 + (i / 28) * 100 + i % 28;  // spans the months of 1999 and 2000
        if (r.date / 100 % 100 > 12) r.date += 10000 - 1200;
        r.time = info.periodicity == 'I' ? 100000 : 0;
        r.open = r.high = r.low = r.close = float(g);
        r.volume = float(g);
        if (WriteRecord(h, &r, kReplaceOrInsert) != kOk) return 6;
      }
      WriteSummary summary{};
      summary.size = sizeof summary;
      FlushWrites(h, &summary);
      UnlockSecurity(h);
    }
  }
}

// Bar i of a grown security: one a day from 1950 in 28-day months, close i.
PriceRec GrownBar(int i) {
  PriceRec r{};
  r.date = (1950 + i / 336) * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1;
  r.open = r.high = r.low = r.close = float(i);
  r.volume = 1;
  return r;
}

int Grow(FolderNumber folder, int first) {
  std::printf("ready\n");
  std::fflush(stdout);
  constexpr int kGrowthStep = 30;
  for (int n = first;; ++n) {
    SecurityInfo info{};
    info.size = sizeof info;
    const std::string symbol = "G" + std::to_string(n);
    std::strncpy(info.symbol, symbol.c_str(), sizeof info.symbol - 1);
    std::strncpy(info.name, "A grown security with a long name", sizeof info.name - 1);
    info.periodicity = 'D';
    AddSecurity(folder, &info, 0);  // fails once the folder is full; the appends go on
    for (SecurityHandle h : AllSecurities(folder)) {
      if (LockSecurity(h, kLockWrite) != kOk) return 5;
      std::uint16_t count = 0;
      CountRecords(h, &count);
      for (int i = count; i < count + kGrowthStep; ++i) {
        const PriceRec r = GrownBar(i);
        if (WriteRecord(h, &r, kReplaceOrInsert) != kOk) return 6;
      }
      UnlockSecurity(h);
    }
  }
}

PriceRec UpdatedBar(int security, const test::updates::Span& span, int day) {
  PriceRec r{};
  r.date = test::updates::DateOf(day);
  r.open = r.high = r.low = r.close = test::updates::Close(security, span, day);
  r.volume = 1;
  return r;
}

// The price file's load (every record under a read lock) and save (under a write lock:
// the last loaded record again and the new ones after it; or, with bars before the first
// or for a reload, every stored record removed and all written again, earliest first).
int Update(FolderNumber folder, int first, bool once = false) {
  namespace updates = test::updates;
  // A security named OTHER is another program's: not counted, not updated.
  std::vector<SecurityHandle> handles;
  for (SecurityHandle h : AllSecurities(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    if (std::strcmp(info.symbol, "OTHER") != 0) handles.push_back(h);
  }
  if (handles.empty()) return 9;
  const RecordKey start{0, 0};
  for (std::size_t k = std::size_t(first);; ++k) {
    if (once && k > std::size_t(first)) return 0;
    const int s = int(k % handles.size());
    const SecurityHandle h = handles[std::size_t(s)];
    if (LockSecurity(h, kLockRead) != kOk) return 5;
    std::uint16_t count = 0;
    CountRecords(h, &count);
    SyncSecurity(h);
    std::vector<PriceRec> loaded(count);
    if (ReadRecords(h, loaded.data(), &start, &count, kFromKey) != kOk || count == 0) return 9;
    UnlockSecurity(h);
    const updates::Span now{updates::DayOf(loaded.front().date), updates::DayOf(loaded[count - 1].date),
                            updates::GenerationOf(loaded[count - 1].close)};
    const updates::Span next = updates::Next(s, now);

    if (LockSecurity(h, kLockWrite) != kOk) return 5;
    SyncSecurity(h);
    std::uint16_t stored = 0;
    CountRecords(h, &stored);
    int failed = kOk;
    auto write = [&](int from, int to) {
      for (int day = from; day <= to; ++day) {
        const PriceRec r = UpdatedBar(s, next, day);
        if (const int rc = WriteRecord(h, &r, kReplaceOrInsert); failed == kOk) failed = rc;
      }
    };
    if (updates::KindOf(s, next.generation) == updates::Kind::kAppend) {
      write(now.last, next.last);
    } else {
      RemoveRecords(h, &start, &stored, kFromKey);
      SyncSecurity(h);
      write(next.first, next.last);
    }
    WriteSummary summary{};
    summary.size = sizeof summary;
    summary.firstDate = updates::DateOf(next.first);
    summary.hasRecords = 1;
    const int flushed = FlushWrites(h, &summary);
    if (UnlockSecurity(h) != kOk || flushed != kOk || failed != kOk) return 6;
  }
}

// Adds a daily security with three bars, as a data folder's new security gets its first ones.
int AddWithBars(FolderNumber folder, const std::string& symbol) {
  SecurityInfo info{};
  info.size = sizeof info;
  std::strncpy(info.symbol, symbol.c_str(), sizeof info.symbol - 1);
  std::strncpy(info.name, "A security added again", sizeof info.name - 1);
  info.periodicity = 'D';
  if (AddSecurity(folder, &info, 0) != kOk || LockSecurity(info.handle, kLockWrite) != kOk) return 8;
  for (int day = 1; day <= 3; ++day) {
    PriceRec r{};
    r.date = 20240100 + day;
    r.open = r.high = r.low = r.close = float(day);
    r.volume = 1;
    if (WriteRecord(info.handle, &r, kReplaceOrInsert) != kOk) return 6;
  }
  return UnlockSecurity(info.handle) == kOk ? 0 : 6;
}

// Takes securities out and adds them again, with their first bars.
int Recycle(FolderNumber folder, int first, const std::string& lacking) {
  std::vector<std::string> symbols;
  for (SecurityHandle h : AllSecurities(folder)) {
    SecurityInfo info{};
    info.size = sizeof info;
    DescribeSecurity(h, &info);
    symbols.push_back(info.symbol);
  }
  if (lacking != "-" && std::find(symbols.begin(), symbols.end(), lacking) == symbols.end()) {
    std::printf("take %s\n", lacking.c_str());
    std::fflush(stdout);
    if (const int rc = AddWithBars(folder, lacking); rc != 0) return rc;
    symbols.push_back(lacking);
  }
  if (symbols.empty()) return 9;
  std::sort(symbols.begin(), symbols.end());
  for (std::size_t k = std::size_t(first);; ++k) {
    const std::string& symbol = symbols[k * 7 % symbols.size()];
    std::printf("take %s\n", symbol.c_str());
    std::fflush(stdout);
    for (SecurityHandle h : AllSecurities(folder)) {
      SecurityInfo info{};
      info.size = sizeof info;
      DescribeSecurity(h, &info);
      if (symbol == info.symbol && DeleteSecurity(h, kDeleteWithFile) != kOk) return 7;
    }
    if (const int rc = AddWithBars(folder, symbol); rc != 0) return rc;
    std::printf("done %s\n", symbol.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Initialise(kApiVersion);
  FolderNumber folder = 0;
  if (OpenFolder(argv[2], &folder, 0) != kOk) return 2;
  const std::string command = argv[1];
  int rc = 2;
  if (command == "hold" && argc == 5) rc = Hold(folder, argv[3], std::strcmp(argv[4], "write") == 0);
  if (command == "replace" && argc == 5) rc = Replace(folder, argv[3], argv[4]);
  if (command == "churn" && argc >= 4) rc = Churn(folder, std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
  if (command == "grow" && argc == 4) rc = Grow(folder, std::atoi(argv[3]));
  if (command == "update" && argc == 4) rc = Update(folder, std::atoi(argv[3]));
  if (command == "update-one" && argc == 4) rc = Update(folder, std::atoi(argv[3]), true);
  if (command == "recycle" && argc == 5) rc = Recycle(folder, std::atoi(argv[3]), argv[4]);
  if (command == "append" && argc == 5) rc = Append(folder, argv[3], std::atoi(argv[4]));
  CloseFolder(folder);
  ShutDown();
  return rc;
}
