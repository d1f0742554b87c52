// Replaces, for the whole test program, the calls through which the file library changes
// files, so that it can record every write, copy, cut, rename, deletion and sync the library
// makes in one folder, and make any one of them fail (or, for a full disk, every one from
// then on that needs room). Include it first, in one source of the program.
#pragma once

#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "change_order.h"
#include "power_cut.h"

namespace {

using msfl::test::Op;

// What is recorded, for the one folder watched; zero-initialised, so safe before any constructor.
struct Recorder {
  std::string folder;
  std::vector<Op> ops;
  int failAt = -1;  // this many steps succeed, then the next one fails
  bool full = false;  // then every one from it on that needs room on the disk fails
  int steps = 0;
  std::function<void()> meanwhile;  // done as the step fails: another program's change
  bool refuseCopies = false;  // the folder lets no copy be made in it, as one its user may not change
  std::map<std::string, std::string> links;  // a file outside the folder -> the name of its symbolic link in it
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
  if (n <= 0) return false;
  const std::string path(link, std::size_t(n));
  if (const auto it = recorder->links.find(path); it != recorder->links.end()) {
    *name = it->second;
    return true;
  }
  return InFolder(path, name);
}

// The journal lives in the lock file; only the folder's own files (and its syncs, named "") are made to fail.
bool FailHere(const std::string& name, bool needsRoom = false) {
  if (name == "MSFL.LCK") return false;
  const int step = recorder->steps++;
  if (recorder->full ? step < recorder->failAt || !needsRoom : step != recorder->failAt) return false;
  if (recorder->meanwhile) std::exchange(recorder->meanwhile, nullptr)();
  errno = recorder->full ? ENOSPC : EIO;
  return true;
}

bool Beyond(int fd, std::uint64_t end) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || end > std::uint64_t(st.st_size);
}

void Record(Op op) { recorder->ops.push_back(std::move(op)); }

ssize_t Write(int fd, const void* buffer, std::size_t size, off_t offset) {
  std::string name;
  if (!Watched(fd, &name)) return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
  if (FailHere(name, Beyond(fd, std::uint64_t(offset) + size))) return -1;
  const ssize_t done = ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
  if (done > 0) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    Record({Op::kWrite, name, std::uint64_t(offset), std::vector<std::uint8_t>(p, p + done), {}});
  }
  return done;
}

int Resize(int fd, off_t size) {
  std::string name;
  if (!Watched(fd, &name)) return int(::syscall(SYS_ftruncate, fd, size));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(SYS_ftruncate, fd, size));
  if (rc == 0) Record({Op::kResize, name, std::uint64_t(size), {}, {}});
  return rc;
}

int SyncFile(int fd, long call) {
  std::string name;
  if (!Watched(fd, &name)) return int(::syscall(call, fd));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(call, fd));
  if (rc == 0) Record({name.empty() ? Op::kSyncFolder : Op::kSync, name, 0, {}, {}});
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

extern "C" ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, std::size_t size,
                                   unsigned flags) {
  std::string name;
  if (!Watched(out, &name)) return ssize_t(::syscall(SYS_copy_file_range, in, inAt, out, outAt, size, flags));
  if (FailHere(name, true)) return -1;
  const off64_t at = outAt ? *outAt : 0;
  const ssize_t done = ssize_t(::syscall(SYS_copy_file_range, in, inAt, out, outAt, size, flags));
  if (done > 0) {
    std::vector<std::uint8_t> copied(std::size_t(done), 0);
    ::syscall(SYS_pread64, out, copied.data(), copied.size(), at);
    Record({Op::kCopy, name, std::uint64_t(at), std::move(copied), {}});
  }
  return done;
}

// A removal of a name that is not there is recorded too: it is a step that can fail.
extern "C" int unlink(const char* path) {
  std::string name;
  if (!InFolder(path, &name)) return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  if (FailHere(name)) return -1;
  const int rc = int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  if (rc == 0 || errno == ENOENT) Record({Op::kRemove, name, 0, {}, {}});
  return rc;
}

extern "C" int rename(const char* from, const char* to) {
  std::string name, target;
  if (!InFolder(from, &name) || !InFolder(to, &target)) return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (FailHere(target)) return -1;
  const int rc = int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (rc == 0) Record({Op::kRename, name, 0, {}, target});
  return rc;
}

int OpenFile(const char* path, int flags, mode_t mode) {
  std::string name;
  const bool watched = (flags & O_CREAT) != 0 && InFolder(path, &name);
  if (watched && recorder->refuseCopies && msfl::IsCopyName(name)) {
    errno = EACCES;
    return -1;
  }
  const bool existed = watched && ::access(path, F_OK) == 0;
  const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
  if (watched && fd >= 0 && !existed) Record({Op::kCreate, name, 0, {}, {}});
  return fd;
}

#include "replaced_open.h"
