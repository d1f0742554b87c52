// The order in which changes reach a folder's files. This program replaces the
// calls that change files, so that it can record every write, cut, deletion and
// sync the library makes in a folder, and make any one of them fail. Replaying a
// record gives every state a kill could leave (each step done or not, in order)
// and the states a power failure could leave when a step not yet synced reaches
// the disk ahead of the others. A reader that knows nothing of the journal must
// find each of them readable.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>

#include "plain_reader.h"
#include "test_folder.h"

namespace {

struct Op {
  enum Kind { kCreate, kWrite, kResize, kRemove, kSync, kSyncFolder } kind;
  std::string name;
  std::uint64_t at = 0;  // the offset written, or the new size
  std::vector<std::uint8_t> bytes;
};

// What is recorded, for the one folder watched; zero-initialised, so safe before any constructor.
struct Recorder {
  std::string folder;
  std::vector<Op> ops;
  int failAt = -1;  // this many steps succeed, then the next one fails
  int steps = 0;
};
Recorder* recorder = nullptr;

bool InFolder(const std::string& path, std::string* name) {
  if (!recorder) return false;
  const std::string& folder = recorder->folder;
  if (path == folder) {
    *name = "";
    return true;
  }
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
    return false;
  *name = path.substr(folder.size() + 1);
  return name->find('/') == std::string::npos;
}

bool Watched(int fd, std::string* name) {
  if (!recorder) return false;
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  return n > 0 && InFolder(std::string(link, std::size_t(n)), name);
}

// The journal lives in the lock file; only the folder's own files are made to fail.
bool FailHere(const std::string& name) {
  if (name == "MSFL.LCK" || name.empty()) return false;
  if (recorder->steps++ != recorder->failAt) return false;
  errno = EIO;
  return true;
}

void Record(Op op) { recorder->ops.push_back(std::move(op)); }

ssize_t Write(int fd, const void* buffer, std::size_t size, off_t offset) {
  std::string name;
  if (!Watched(fd, &name)) return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
  if (FailHere(name)) return -1;
  const ssize_t done = ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
  if (done > 0) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    Record({Op::kWrite, name, std::uint64_t(offset), std::vector<std::uint8_t>(p, p + done)});
  }
  return done;
}

int Resize(int fd, off_t size) {
  std::string name;
  if (!Watched(fd, &name)) return int(::syscall(SYS_ftruncate, fd, size));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(SYS_ftruncate, fd, size));
  if (rc == 0) Record({Op::kResize, name, std::uint64_t(size), {}});
  return rc;
}

int SyncFile(int fd, long call) {
  std::string name;
  if (!Watched(fd, &name)) return int(::syscall(call, fd));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(call, fd));
  if (rc == 0) Record({name.empty() ? Op::kSyncFolder : Op::kSync, name, 0, {}});
  return rc;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return Write(fd, buffer, size, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* buffer, std::size_t size, off_t offset) {
  return Write(fd, buffer, size, offset);
}
extern "C" int ftruncate(int fd, off_t size) { return Resize(fd, size); }
extern "C" int ftruncate64(int fd, off_t size) { return Resize(fd, size); }
extern "C" int fdatasync(int fd) { return SyncFile(fd, SYS_fdatasync); }
extern "C" int fsync(int fd) { return SyncFile(fd, SYS_fsync); }

extern "C" int unlink(const char* path) {
  std::string name;
  if (!InFolder(path, &name)) return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  if (rc == 0) Record({Op::kRemove, name, 0, {}});
  return rc;
}

int OpenFile(const char* path, int flags, mode_t mode) {
  std::string name;
  const bool watched = (flags & O_CREAT) != 0 && InFolder(path, &name);
  const bool existed = watched && ::access(path, F_OK) == 0;
  const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
  if (watched && fd >= 0 && !existed) Record({Op::kCreate, name, 0, {}});
  return fd;
}

#include "replaced_open.h"

namespace msfl::test {
namespace {

void Apply(FolderFiles& files, const Op& op) {
  switch (op.kind) {
    case Op::kCreate: files.try_emplace(op.name); break;
    case Op::kWrite: {
      std::vector<std::uint8_t>& b = files[op.name];
      if (b.size() < op.at + op.bytes.size()) b.resize(op.at + op.bytes.size());
      std::copy(op.bytes.begin(), op.bytes.end(), b.begin() + std::ptrdiff_t(op.at));
      break;
    }
    case Op::kResize: files[op.name].resize(op.at); break;
    case Op::kRemove: files.erase(op.name); break;
    default: break;
  }
}

// Replays a record from the folder's state before it. Returns what the reader finds wrong in
// every state after a kill, and in every state after a power failure in which one step reached
// the disk ahead of everything else not yet synced (a file's name is on the disk once the
// folder is synced after it was made, its contents once the file is synced).
std::vector<std::string> CrashStates(const FolderFiles& start, const std::vector<Op>& ops) {
  FolderFiles now = start, synced = start;
  std::set<std::string> named;
  for (const auto& file : start) named.insert(file.first);
  std::vector<std::string> problems;
  auto check = [&problems](const FolderFiles& files, const std::string& when) {
    for (const std::string& p : PlainReaderProblems(files)) problems.push_back(when + ": " + p);
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.kind == Op::kSync) {
      if (now.count(op.name)) synced[op.name] = now[op.name];
      continue;
    }
    if (op.kind == Op::kSyncFolder) {
      named.clear();
      for (const auto& file : now) named.insert(file.first);
      continue;
    }
    FolderFiles onDisk;
    for (const std::string& name : named) onDisk[name] = synced.count(name) ? synced[name] : std::vector<std::uint8_t>{};
    Apply(onDisk, op);
    check(onDisk, "power failure with step " + std::to_string(i) + " (" + op.name + ") alone on the disk");
    Apply(now, op);
    check(now, "kill after step " + std::to_string(i) + " (" + op.name + ")");
    if (problems.size() > 10) break;
  }
  return problems;
}

FolderFiles WithoutLockFile(FolderFiles files) {
  files.erase("MSFL.LCK");
  return files;
}

void PutFiles(const std::string& path, const FolderFiles& files) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  for (const auto& [name, bytes] : files) WriteFile(path + "/" + name, bytes);
}

std::vector<PriceRec> EveryOtherDay(int count, float close, int from = 0) {
  std::vector<PriceRec> bars;
  for (int i = from; i < from + count; ++i) {
    const int day = 2 * i;  // 28-day months, so that every date is real
    bars.push_back(Bar((2000 + day / 336) * 10000 + (day / 28 % 12 + 1) * 100 + day % 28 + 1, 0, close));
  }
  return bars;
}

// A change to a folder, as one library call that commits it.
struct Change {
  const char* what;
  std::function<int(FolderNumber)> run;
};

class WriteOrderTest : public LibraryTest {
 protected:
  // The folder every change starts from: a daily security with 300 records, one with a
  // long name and one intraday.
  FolderFiles MakeFolder(const std::string& path) {
    const FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A"), EveryOtherDay(300, 1));
    WriteAll(AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes"), EveryOtherDay(20, 2));
    const SecurityHandle i = AddOk(folder, "I", 'I', 1);
    std::vector<PriceRec> bars;
    for (int m = 0; m < 60; ++m) bars.push_back(Bar(20200102, 1000000 + m * 1000, 3));
    WriteAll(i, bars);
    EXPECT_EQ(kOk, CloseFolder(folder));
    return ReadFolderFiles(path);
  }

  // Runs the change on a fresh copy of `files` with every step in the folder recorded;
  // the step numbered failAt fails.
  int Run(const std::string& path, const FolderFiles& files, const Change& change, std::vector<Op>& ops,
          int failAt = -1) {
    PutFiles(path, files);
    FolderNumber folder = 0;
    EXPECT_EQ(kOk, OpenFolder(path.c_str(), &folder, 0));
    Recorder r;
    r.folder = std::filesystem::canonical(path).string();
    r.failAt = failAt;
    recorder = &r;
    const int rc = change.run(folder);
    recorder = nullptr;
    CloseFolder(folder);
    ops = std::move(r.ops);
    return rc;
  }

  static SecurityHandle Find(FolderNumber folder, const char* symbol) {
    for (SecurityHandle h : AllHandles(folder)) {
      SecurityInfo info{};
      info.size = sizeof info;
      DescribeSecurity(h, &info);
      if (std::string(info.symbol) == symbol) return h;
    }
    ADD_FAILURE() << "no " << symbol;
    return 0;
  }

  // Writes the bars under a write lock, after removing every record when `replace`; the unlock commits.
  static int Store(FolderNumber folder, const char* symbol, const std::vector<PriceRec>& bars, bool replace) {
    const SecurityHandle h = Find(folder, symbol);
    if (int rc = LockSecurity(h, kLockWrite); rc != kOk) return rc;
    if (replace) {
      std::uint16_t count = 0xFFFF;
      const RecordKey from{0, 0};
      RemoveRecords(h, &from, &count, kFromKey);
    }
    for (const PriceRec& r : bars) WriteRecord(h, &r, kReplaceOrInsert);
    return UnlockSecurity(h);
  }

  static std::vector<Change> Changes() {
    return {
        {"append", [](FolderNumber f) { return Store(f, "A", EveryOtherDay(50, 1, 300), false); }},
        {"append to an intraday security",
         [](FolderNumber f) { return Store(f, "I", {Bar(20200103, 1000000, 4), Bar(20200103, 1001000, 4)}, false); }},
        {"rewrite longer", [](FolderNumber f) { return Store(f, "A", EveryOtherDay(400, 5), true); }},
        {"rewrite shorter", [](FolderNumber f) { return Store(f, "A", EveryOtherDay(100, 5), true); }},
        {"empty", [](FolderNumber f) { return Store(f, "A", {}, true); }},
        {"insert", [](FolderNumber f) { return Store(f, "A", {Bar(20000102, 0, 9)}, false); }},
        {"remove the last records",
         [](FolderNumber f) {
           const SecurityHandle h = Find(f, "A");
           LockSecurity(h, kLockWrite);
           std::uint16_t count = 0xFFFF;
           const RecordKey from{EveryOtherDay(1, 0, 250)[0].date, 0};
           RemoveRecords(h, &from, &count, kFromKey);
           return UnlockSecurity(h);
         }},
        {"add a security",
         [](FolderNumber f) {
           SecurityInfo info = NewInfo("NEW", "A new security with a long name", 'D', 0);
           return AddSecurity(f, &info, 0);
         }},
        {"delete a security", [](FolderNumber f) { return DeleteSecurity(Find(f, "B"), kDeleteWithFile); }},
        {"delete the first security", [](FolderNumber f) { return DeleteSecurity(Find(f, "A"), kDeleteWithFile); }},
    };
  }

  // Every state each change passes through, and every state it leaves when any one of its
  // steps fails (it is then undone, so the folder's files are as they were).
  void ExpectEveryStateReadable(const FolderFiles& start, const std::vector<Change>& changes) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(PlainReaderProblems(start).empty());
    for (const Change& change : changes) {
      std::vector<Op> ops;
      ASSERT_EQ(kOk, Run(path, start, change, ops)) << change.what;
      ASSERT_FALSE(ops.empty()) << change.what << ": the file calls were not recorded";
      EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, ops)) << change.what;
      const FolderFiles after = WithoutLockFile(ReadFolderFiles(path));
      EXPECT_NE(WithoutLockFile(start), after) << change.what << " changed nothing";

      int failable = 0;
      for (const Op& op : ops) failable += op.name != "MSFL.LCK" && !op.name.empty() && op.kind != Op::kCreate;
      for (int failAt = 0; failAt < failable; ++failAt) {
        std::vector<Op> failed;
        EXPECT_NE(kOk, Run(path, start, change, failed, failAt)) << change.what << ", step " << failAt << " failing";
        EXPECT_EQ(std::vector<std::string>{}, CrashStates(start, failed)) << change.what << ", step " << failAt;
        EXPECT_EQ(WithoutLockFile(start), WithoutLockFile(ReadFolderFiles(path)))
            << change.what << " not undone when step " << failAt << " failed";
      }
    }
  }
};

TEST_F(WriteOrderTest, EveryStateOfEveryChangeIsAReadableFolder) {
  TempDir dir;
  ExpectEveryStateReadable(MakeFolder(dir / "template"), Changes());
}

TEST_F(WriteOrderTest, EveryStateOfAChangeToASampleFolderIsReadable) {
  TempDir dir;
  CopySample("equis_b", dir / "template");
  const FolderFiles start = ReadFolderFiles(dir / "template");
  auto symbolAt = [&start](std::size_t offset, std::size_t record) {
    const std::uint8_t* p = start.at("XMASTER").data() + record * 150 + offset;
    return std::string(reinterpret_cast<const char*>(p));
  };
  const std::string first = symbolAt(1, 1), second = symbolAt(1, 2);
  ExpectEveryStateReadable(
      start, {{"append to a security listed in XMASTER",
               [first](FolderNumber f) { return Store(f, first.c_str(), EveryOtherDay(30, 7, 3000), false); }},
              {"rewrite a security listed in XMASTER",
               [second](FolderNumber f) { return Store(f, second.c_str(), EveryOtherDay(3, 7), true); }},
              {"delete a security listed in XMASTER",
               [first](FolderNumber f) { return DeleteSecurity(Find(f, first.c_str()), kDeleteWithFile); }},
              {"add a security",
               [](FolderNumber f) {
                 SecurityInfo info = NewInfo("NEW", "NEW", 'D', 0);
                 return AddSecurity(f, &info, 0);
               }}});
}

TEST_F(WriteOrderTest, AnAppendMakesOneSyncAndWritesTheSameWhateverTheFileHolds) {
  TempDir dir;
  struct Cost {
    std::vector<std::string> synced;
    std::size_t dataBytes = 0, otherBytes = 0;  // written to the price file, and to the index and journal
  };
  auto costOfAppend = [&](int records) {
    const std::string path = dir / ("f" + std::to_string(records));
    const FolderNumber folder = OpenOk(path, kOpenCreate);
    WriteAll(AddOk(folder, "A", 'D', 0, "A name longer than MASTER's sixteen bytes"), EveryOtherDay(records, 1));
    EXPECT_EQ(kOk, CloseFolder(folder));
    std::vector<Op> ops;
    EXPECT_EQ(kOk, Run(path, ReadFolderFiles(path),
                       {"append", [records](FolderNumber f) { return Store(f, "A", EveryOtherDay(100, 1, records), false); }},
                       ops));
    Cost cost;
    for (const Op& op : ops) {
      if (op.kind == Op::kSync || op.kind == Op::kSyncFolder) cost.synced.push_back(op.name);
      (op.name == "F1.DAT" ? cost.dataBytes : cost.otherBytes) += op.bytes.size();
    }
    return cost;
  };
  const Cost small = costOfAppend(100), large = costOfAppend(20000);
  EXPECT_EQ(std::vector<std::string>{"F1.DAT"}, small.synced) << "the records, before the count that covers them";
  EXPECT_EQ(small.synced, large.synced);
  EXPECT_EQ(100u * 28 + 28, small.dataBytes) << "the records and the header";
  EXPECT_EQ(small.dataBytes, large.dataBytes);
  // The dates' bytes in the index differ by chance in how many of them change.
  EXPECT_NEAR(double(small.otherBytes), double(large.otherBytes), 16);
}

}  // namespace
}  // namespace msfl::test
