/*
 * Gives POSIX descriptors the low-level file calls a C runtime offers: opening by a wide path with
 * a share mode, writing everything, end-of-file tests, seeking to the end, flushing to disk and
 * closing. Failures come back as error numbers, in errno and as the result, or as -1. Every commit
 * is counted in a relaxed atomic that testing::commit_count reads.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host.h"

namespace lumero::platform::fs {

int wsopen(int* descriptor, const wchar_t* path, int flags, int share, int mode) noexcept {
  // A null out-pointer is refused before anything is touched.
  if (!descriptor) return errno = EINVAL;
  *descriptor = -1;
  try {
    std::string host;
    // A path that host_path refuses returns the last error it left.
    if (!host_path(path, host)) return errno = static_cast<int>(last_error());
    // Only the write-only and create bits carry over; O_CLOEXEC keeps the descriptor out of
    // spawned programs.
    const int native = O_CLOEXEC | ((flags & O_WRONLY_FLAG) ? O_WRONLY : O_RDONLY) | ((flags & O_CREAT_FLAG) ? O_CREAT : 0);
    // _S_IREAD 0x100 and _S_IWRITE 0x80 give everyone that right, less the umask.
    const mode_t rights = ((mode & 0x100) ? 0444 : 0) | ((mode & 0x80) ? 0222 : 0);
    const int file = ::open(host.c_str(), native, rights);
    if (file < 0) return errno;
    // Denying writers is an exclusive lock that every such open asks for.
    if ((share & SH_DENYWR) && ::flock(file, LOCK_EX | LOCK_NB) != 0) {
      // A lock already held elsewhere reports EACCES; the file is closed first so the descriptor
      // does not leak.
      const int error = errno == EWOULDBLOCK ? EACCES : errno;
      ::close(file);
      return errno = error;
    }
    *descriptor = file;
    return 0;
  } catch (...) {
    // Only building the host path can throw here.
    return errno = ENOMEM;
  }
}

long write_all(int descriptor, const void* data, std::size_t size) noexcept {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  // Short writes and EINTR keep the loop going; any other error answers -1, even after some bytes
  // went out.
  while (done < size) {
    const ssize_t put = ::write(descriptor, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(put);
  }
  return static_cast<long>(done);
}

// Finds the end, then seeks back to where it was: at byte 10 of a 10-byte file, 1; at byte 3, 0.
int eof(int descriptor) noexcept {
  const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
  const off_t end = here < 0 ? -1 : ::lseek(descriptor, 0, SEEK_END);
  if (here < 0 || end < 0) return -1;
  ::lseek(descriptor, here, SEEK_SET);
  return here >= end ? 1 : 0;
}

long long seek_end(int descriptor) noexcept { return ::lseek(descriptor, 0, SEEK_END); }

namespace {
std::atomic<unsigned long> g_commits{0};
}

int commit(int descriptor) noexcept {
  // Counted before fsync, so a failed flush still counts.
  g_commits.fetch_add(1, std::memory_order_relaxed);
  return ::fsync(descriptor) == 0 ? 0 : -1;
}

unsigned long testing::commit_count() noexcept { return g_commits.load(std::memory_order_relaxed); }

int close(int descriptor) noexcept { return ::close(descriptor) == 0 ? 0 : -1; }

}  // namespace lumero::platform::fs
