// Changes to a folder when the system refuses to open a file: this program
// replaces open() so that one chosen open fails with a chosen error, as it
// does when a process runs out of descriptors.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "journal.h"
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

}  // namespace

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
    EXPECT_FALSE(JournalPending(journal));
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

}  // namespace
}  // namespace msfl::test
