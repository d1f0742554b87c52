// Preloaded into a program (LD_PRELOAD), with MSFL_KILL_AT=<n> and MSFL_KILL_IN=<folder>[:<folder>...]
// in its environment: kills it (SIGKILL) at its n-th call that changes or syncs a file in those
// folders (or in the folder itself), before the call is made. Other calls go through untouched.
// With MSFL_MINUTE_MS=<ms>, a Qt timer the program sets to whole minutes (Lumero's update timer)
// counts minutes of that many milliseconds, so that a run need not wait for it.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Target {
  long at = 0;
  std::vector<std::string> folders;  // each with a trailing '/'
  long calls = 0;
};

Target& Wanted() {
  static Target target = [] {
    Target t;
    const char* at = std::getenv("MSFL_KILL_AT");
    const char* in = std::getenv("MSFL_KILL_IN");
    if (at && in && *in) {
      t.at = std::atol(at);
      for (std::string rest = in; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        t.folders.push_back(rest.substr(0, colon) + "/");
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
      }
    }
    return t;
  }();
  return target;
}

bool Under(const char* path) {
  if (!path) return false;
  const std::string named = std::string(path) + "/";
  for (const std::string& folder : Wanted().folders)
    if (named.compare(0, folder.size(), folder) == 0) return true;
  return false;
}

bool FdUnder(int fd) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  return Under(link);
}

void Reached(bool under) {
  Target& t = Wanted();
  if (t.at > 0 && under && ++t.calls == t.at) ::kill(::getpid(), SIGKILL);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
}
extern "C" [[gnu::visibility("default")]] ssize_t pwrite64(int fd, const void* buffer, std::size_t size, off_t offset) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return ssize_t(::syscall(SYS_pwrite64, fd, buffer, size, offset));
}
extern "C" [[gnu::visibility("default")]] int ftruncate(int fd, off_t size) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return int(::syscall(SYS_ftruncate, fd, size));
}
extern "C" [[gnu::visibility("default")]] int ftruncate64(int fd, off_t size) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return int(::syscall(SYS_ftruncate, fd, size));
}
extern "C" [[gnu::visibility("default")]] int fdatasync(int fd) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return int(::syscall(SYS_fdatasync, fd));
}
extern "C" [[gnu::visibility("default")]] int fsync(int fd) {
  Reached(Wanted().at > 0 && FdUnder(fd));
  return int(::syscall(SYS_fsync, fd));
}
extern "C" [[gnu::visibility("default")]] int rename(const char* from, const char* to) {
  Reached(Under(from) || Under(to));
  return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
extern "C" [[gnu::visibility("default")]] int unlink(const char* path) {
  Reached(Under(path));
  return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
extern "C" [[gnu::visibility("default")]] ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, std::size_t size, unsigned flags) {
  Reached(Wanted().at > 0 && FdUnder(out));
  return ssize_t(::syscall(SYS_copy_file_range, in, inAt, out, outAt, size, flags));
}

// QTimer::setInterval(int), as the program calls it.
extern "C" [[gnu::visibility("default")]] void SetTimerInterval(void* timer, int msec) __asm__("_ZN6QTimer11setIntervalEi");
extern "C" void SetTimerInterval(void* timer, int msec) {
  using Real = void (*)(void*, int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "_ZN6QTimer11setIntervalEi"));
  static const long minute = [] {
    const char* ms = std::getenv("MSFL_MINUTE_MS");
    return ms ? std::atol(ms) : 0;
  }();
  if (minute > 0 && msec >= 60000 && msec % 60000 == 0) msec = int(msec / 60000 * minute);
  real(timer, msec);
}
