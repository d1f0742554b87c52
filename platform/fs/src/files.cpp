/*
 * Implements the attribute, handle, copy, move and delete calls on POSIX. Each path call is a
 * template over the character type: it converts with host_path, runs the host call, and records
 * errno as the last error through internals::fail. An exception from building strings becomes
 * ENOMEM, since each public call is noexcept. copy_host serves both copy_file and the cross-volume
 * branch of move_file_ex, and handles are plain descriptors.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host.h"

namespace lumero::platform::fs {

namespace {

template <typename C>
std::uint32_t attributes_of(const C* path) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return INVALID_FILE_ATTRIBUTES;
    struct stat link;
    // lstat is used so that a link is seen as a link, not as its target.
    if (::lstat(host.c_str(), &link) != 0) {
      internals::fail(errno);
      return INVALID_FILE_ATTRIBUTES;
    }
    std::uint32_t attributes = 0;
    struct stat target = link;
    if (S_ISLNK(link.st_mode)) {
      attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      // Apart from the link flag, a link's flags come from its target.
      if (::stat(host.c_str(), &target) != 0) target = link;  // a dangling link is a file of its own
    }
    if (S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only depends only on the owner-write bit, whoever the current user is.
    if (!(target.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    // NORMAL is reported only when no other flag is set: a writable plain file gives 0x80, while a
    // read-only one gives 0x1.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  } catch (...) {
    internals::fail(ENOMEM);
    return INVALID_FILE_ATTRIBUTES;
  }
}

FILETIME file_time(const struct statx_timestamp& stamp) noexcept {
  // Shifts Unix seconds to the count from 1601 and adds the nanoseconds in 100 ns units.
  const std::uint64_t ticks = static_cast<std::uint64_t>((stamp.tv_sec + 11644473600LL) * kTicksPerSecond) +
                              stamp.tv_nsec / 100u;
  // The low 32 bits go first, then the high ones.
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

template <typename C>
handle open_file(const C* path, std::uint32_t disposition) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return INVALID_HANDLE_VALUE;
    // The open is always read-only. Any disposition other than OPEN_ALWAYS acts as OPEN_EXISTING.
    const int flags = O_RDONLY | O_CLOEXEC | (disposition == OPEN_ALWAYS ? O_CREAT : 0);
    // A file created here gets 0666 reduced by the process umask.
    const int file = ::open(host.c_str(), flags, 0666);
    if (file < 0) internals::fail(errno);
    return file < 0 ? INVALID_HANDLE_VALUE : file;
  } catch (...) {
    internals::fail(ENOMEM);
    return INVALID_HANDLE_VALUE;
  }
}

bool copy_bytes(int from, int to) noexcept {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    // A read of zero bytes is end of file, so the copy is complete.
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // This loop retries short writes until the whole chunk is out; an interrupted write is retried
    // at the same offset.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

bool copy_host(const std::string& source, const std::string& target, bool fail_if_exists) noexcept {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return internals::fail(errno);
  struct stat status;
  const bool known = ::fstat(from, &status) == 0;
  // Folders are refused with EACCES; if fstat itself failed, its errno is reported.
  if (!known || S_ISDIR(status.st_mode)) {
    // The error is captured before close, which may overwrite errno.
    const int error = known ? EACCES : errno;
    ::close(from);
    return internals::fail(error);
  }
  // With fail_if_exists, O_EXCL makes creation fail with EEXIST when the target exists; otherwise
  // the target is truncated.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  // The target takes the source's permission bits, still reduced by umask.
  const int to = ::open(target.c_str(), flags, status.st_mode & 07777);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    return internals::fail(error);
  }
  bool copied = copy_bytes(from, to);
  int error = copied ? 0 : errno;
  if (copied) {
    // Access and modification times are copied, and a futimens failure does not fail the copy.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(to, times);
  }
  // A close failure counts only when the copy succeeded, since late write errors can surface at
  // close.
  if (::close(to) != 0 && copied) {
    copied = false;
    error = errno;
  }
  ::close(from);
  // This is reached only after this call created or truncated the target, so an existing target
  // refused under fail_if_exists is never unlinked.
  if (!copied) {
    ::unlink(target.c_str());  // no half-copied target stays behind
    return internals::fail(error);
  }
  return true;
}

template <typename C>
bool copy_file_of(const C* source, const C* target, bool fail_if_exists) noexcept {
  try {
    std::string from, to;
    if (!host_path(source, from) || !host_path(target, to)) return false;
    return copy_host(from, to, fail_if_exists);
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

template <typename C>
bool move_of(const C* source, const C* target, std::uint32_t flags) noexcept {
  try {
    std::string from, to;
    if (!host_path(source, from) || !host_path(target, to)) return false;
    // RENAME_NOREPLACE makes an existing target an error (EEXIST) instead of replacing it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only a cross-volume failure with copying allowed falls through to the copy path.
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED)) return internals::fail(errno);
    // Another volume: a file is copied and then deleted; a folder cannot move.
    struct stat status;
    if (::lstat(from.c_str(), &status) != 0) return internals::fail(errno);
    if (S_ISDIR(status.st_mode)) return internals::fail(EXDEV);
    // The copy keeps the no-replace rule by passing fail_if_exists, and the source is removed only
    // after the copy succeeds.
    if (!copy_host(from, to, true)) return false;
    // If the source cannot be removed, the call fails but the finished copy stays at the target.
    if (::unlink(from.c_str()) != 0) return internals::fail(errno);
    return true;
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

template <typename C>
bool delete_of(const C* path) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return false;
    struct stat status;
    if (::lstat(host.c_str(), &status) != 0) return internals::fail(errno);
    // Folders are always refused. A link is deleted whatever its mode, while other files need the
    // owner-write bit.
    if (S_ISDIR(status.st_mode) || (!S_ISLNK(status.st_mode) && !(status.st_mode & S_IWUSR)))
      return internals::fail(EACCES);
    if (::unlink(host.c_str()) != 0) return internals::fail(errno);
    return true;
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

}  // namespace

std::uint32_t get_file_attributes(const char* path) noexcept { return attributes_of(path); }
std::uint32_t get_file_attributes(const wchar_t* path) noexcept { return attributes_of(path); }

handle create_file(const char* path, std::uint32_t disposition) noexcept { return open_file(path, disposition); }
handle create_file(const wchar_t* path, std::uint32_t disposition) noexcept { return open_file(path, disposition); }

bool close_handle(handle file) noexcept {
  // A negative handle fails with EBADF without calling close.
  if (file < 0) return internals::fail(EBADF);
  if (::close(file) != 0) return internals::fail(errno);
  return true;
}

bool get_file_size(handle file, std::uint64_t& size) noexcept {
  struct stat status;
  if (::fstat(file, &status) != 0) return internals::fail(errno);
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool get_file_time(handle file, FILETIME* creation, FILETIME* access, FILETIME* write) noexcept {
  struct statx status;
  // The descriptor itself is queried through an empty path with AT_EMPTY_PATH, and birth time is
  // requested.
  if (::statx(file, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return internals::fail(errno);
  // When the file system gives no birth time, the mask lacks STATX_BTIME and the last write time
  // is used.
  if (creation) *creation = file_time((status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime);
  if (access) *access = file_time(status.stx_atime);
  if (write) *write = file_time(status.stx_mtime);
  return true;
}

bool copy_file(const char* source, const char* target, bool fail_if_exists) noexcept {
  return copy_file_of(source, target, fail_if_exists);
}
bool copy_file(const wchar_t* source, const wchar_t* target, bool fail_if_exists) noexcept {
  return copy_file_of(source, target, fail_if_exists);
}

bool move_file_ex(const char* source, const char* target, std::uint32_t flags) noexcept {
  return move_of(source, target, flags);
}
bool move_file_ex(const wchar_t* source, const wchar_t* target, std::uint32_t flags) noexcept {
  return move_of(source, target, flags);
}

bool delete_file(const char* path) noexcept { return delete_of(path); }
bool delete_file(const wchar_t* path) noexcept { return delete_of(path); }

}  // namespace lumero::platform::fs
