// Changes to a folder when the system refuses to open or read a file: this program
// replaces open() so that one chosen open fails with a chosen error, as it does when
// a process runs out of descriptors, and pread() so that reads of a chosen file fail.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "folder.h"
#include "rollback.h"
#include "transaction.h"
#include "test_folder.h"

namespace {

std::mutex faultMutex;
int faultError = 0;  // zero-initialised: read before any constructor has run
std::string* faultPath = nullptr;

// The next open of path that does not create fails with error.
void FailNextOpen(const std::string& path, int error) {
  std::lock_guard<std::mutex> hold(faultMutex);
  static std::string stored;
  stored = path;
  faultPath = &stored;
  faultError = error;
}

std::atomic<int> readError{0};
std::string* readFaultPath = nullptr;

// Every read of the file at path (a canonical path) fails with error; error 0 ends that.
void FailReads(const std::string& path, int error) {
  std::lock_guard<std::mutex> hold(faultMutex);
  static std::string stored;
  stored = path;
  readFaultPath = &stored;
  readError = error;
}

ssize_t Read(int fd, void* buffer, std::size_t size, off_t offset) {
  if (readError != 0) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    std::lock_guard<std::mutex> hold(faultMutex);
    if (n > 0 && readFaultPath && *readFaultPath == std::string(link, std::size_t(n))) {
      errno = readError;
      return -1;
    }
  }
  return ssize_t(::syscall(SYS_pread64, fd, buffer, size, offset));
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return Read(fd, buffer, size, offset);
}
extern "C" ssize_t pread64(int fd, void* buffer, std::size_t size, off_t offset) {
  return Read(fd, buffer, size, offset);
}

int OpenFile(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) {
    std::lock_guard<std::mutex> hold(faultMutex);
    if (faultError != 0 && faultPath && *faultPath == path) {
      errno = faultError;
      faultError = 0;
      return -1;
    }
  }
  return int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

#include "replaced_open.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// An existing file that cannot be opened at that moment is not taken for a new
// one: the change fails and nothing deletes the file, neither now nor when
// the change is undone.
TEST(OpenFaults, AFileThatCannotBeOpenedIsNeverTakenForNewAndDeleted) {
  for (const int error : {EMFILE, ENFILE, EACCES, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    TempDir dir;
    const Bytes old = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
    WriteFile(dir / "A", old);
    const io::File journal = io::File::OpenReadWrite(dir / "MSFL.LCK", true);
    ASSERT_TRUE(journal.Valid());

    Transaction txn(dir.Path(), journal);
    txn.Write("A", 0, Bytes{'n', 'e', 'w'});
    // A write the system refuses (past the largest file), so that the change is undone.
    txn.Write("B", std::uint64_t(0x7FFFFFFFFFFFFFF0), Bytes(32, 0xAB));
    FailNextOpen(dir / "A", error);
    EXPECT_EQ(kFileError, txn.Commit());

    ASSERT_TRUE(fs::exists(dir / "A"));
    EXPECT_EQ(old, ReadFile(dir / "A"));
    EXPECT_FALSE(fs::exists(dir / "B"));
    EXPECT_FALSE(journal::Pending(journal));
    EXPECT_EQ(kOk, RecoverJournal(dir.Path(), journal));
    EXPECT_EQ(old, ReadFile(dir / "A"));
  }
}

// The same undone change without a fault: a file it made goes, one that was
// there gets its bytes back.
TEST(OpenFaults, AnUndoneChangeRemovesOnlyTheFilesItMade) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteFile(dir / "A", old);
  const io::File journal = io::File::OpenReadWrite(dir / "MSFL.LCK", true);
  Transaction txn(dir.Path(), journal);
  txn.Write("A", 0, Bytes{'n', 'e', 'w', '!'});
  txn.Write("C", 0, Bytes{'c'});
  txn.Write("B", std::uint64_t(0x7FFFFFFFFFFFFFF0), Bytes(32, 0xAB));
  EXPECT_EQ(kFileError, txn.Commit());
  EXPECT_EQ(old, ReadFile(dir / "A"));
  EXPECT_FALSE(fs::exists(dir / "B"));
  EXPECT_FALSE(fs::exists(dir / "C"));
}

// A read of the index files that fails part-way (MASTER read, EMASTER not) leaves nothing
// of it trusted: the next call reads the files again, however soon, and sees what another
// program changed in MASTER. Without that, the stamps MASTER was read under would vouch
// for the image from before the change, and the next flush would write its dates over it.
TEST_F(LibraryTest, AnIndexReadThatFailsPartWayLeavesNoImageTrusted) {
  using namespace std::chrono_literals;
  struct LongTrust {
    const std::chrono::steady_clock::duration saved = Folder::indexReadTrustedFor;
    LongTrust() { Folder::indexReadTrustedFor = 1h; }
    ~LongTrust() { Folder::indexReadTrustedFor = saved; }
  } longTrust;

  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A"), b = AddOk(folder, "B");
  WriteAll(b, {Bar(20200102, 0, 1), Bar(20200103, 0, 1)});
  // Once the folder's listing and its files' stamps are behind the clock, an index found
  // unchanged is not read again.
  std::this_thread::sleep_for(250ms);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(kOk, LockSecurity(a, kLockRead));
    ASSERT_EQ(kOk, UnlockSecurity(a));
  }
  ASSERT_EQ(20200103u, Describe(b).lastDate);

  // Another program gives B in MASTER alone a last date equal to its first.
  {
    std::vector<std::uint8_t> master = ReadFile(dir / "f/MASTER");
    std::copy_n(master.begin() + 2 * 53 + 25, 4, master.begin() + 2 * 53 + 29);
    std::fstream file(dir / "f/MASTER", std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(master.data()), std::streamsize(master.size()));
  }
  // Long enough ago that the stamp it left can vouch for what a read finds.
  std::this_thread::sleep_for(250ms);
  FailReads(fs::canonical(dir / "f/EMASTER").string(), EIO);
  EXPECT_EQ(kFileError, LockSecurity(a, kLockRead));
  FailReads("", 0);

  ASSERT_EQ(kOk, LockSecurity(a, kLockRead));
  ASSERT_EQ(kOk, UnlockSecurity(a));
  EXPECT_EQ(20200102u, Describe(b).lastDate) << "MASTER's change is seen";
  // A flush writes B's dates over the index as it is now.
  WriteAll(b, {Bar(20200106, 0, 2)});
  EXPECT_EQ(20200102u, Describe(b).firstDate);
  EXPECT_EQ(20200106u, Describe(b).lastDate);
  EXPECT_EQ(kOk, CloseFolder(folder));
}

}  // namespace
}  // namespace msfl::test
