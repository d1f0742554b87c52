#include "private_namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace demo {

namespace {

constexpr int kNamespaces = CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWNS;
// The word of a setup that succeeded; any other report is why it failed.
constexpr char kEntered[] = "entered";

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string Unshare() {
  if (::unshare(kNamespaces) == 0) return {};
  const std::string privileged = Failed("unshare");
  // A user namespace of our own gives the right; the ids stay as they are.
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | kNamespaces) != 0) return privileged + "; " + Failed("unshare with a user namespace");
  if (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !WriteFile("/proc/self/gid_map", gid + " " + gid + " 1"))
    return Failed("mapping the user and group ids");
  return {};
}

// A /proc of the new process namespace. It is mounted on a mount made private
// first, so that it never shows in the namespace the test came from: "/", or
// where "/" is no mount point of its own (a chroot) the mount of /proc itself.
std::string MountProc() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    const bool noMountPoint = errno == EINVAL;
    const std::string root = Failed("making / private");
    if (!noMountPoint || ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return root + "; " + Failed("making /proc private");
  }
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return Failed("mounting /proc");
  return {};
}

// A /tmp of the namespace's own: what the test's programs leave there, X
// servers' locks and sockets among them, is neither seen by nor taken from
// those of the machine (whose processes this namespace cannot see).
std::string MountTmp() {
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return Failed("mounting /tmp");
  return {};
}

std::string LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  const std::string error = up ? std::string() : Failed("bringing lo up");
  ::close(fd);
  return error;
}

void Report(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Its exit code as a shell gives it.
int ExitCodeOf(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whoever ends the parent ends this process too (and, through its process 1,
// the namespace). Process 1 sees no parent (0), the others see theirs.
void DieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(128 + SIGKILL);
}

}  // namespace

std::string EnterPrivateNamespaces() {
  // The namespaces are made by a child; this process keeps its own unless the
  // child's process 1 reports the whole setup done. Then it only waits.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Failed("pipe");
  const pid_t caller = ::getpid();
  const pid_t holder = ::fork();
  if (holder < 0) {
    const std::string error = Failed("fork");
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (holder == 0) {
    ::close(report[0]);
    DieWithParent(caller);
    std::string error = Unshare();
    if (error.empty()) {
      // The process namespace holds the children made from now on: the first is its process 1.
      const pid_t first = ::fork();
      if (first == 0) {
        DieWithParent(0);
        error = MountProc();
        if (error.empty()) error = MountTmp();
        if (error.empty()) error = LoopbackUp();
        if (!error.empty()) {
          Report(report[1], error);
          ::_exit(1);
        }
        Report(report[1], kEntered);
        return {};
      }
      if (first > 0) {
        ::close(report[1]);
        ::_exit(ExitCodeOf(first));
      }
      error = Failed("fork");
    }
    Report(report[1], error);
    ::_exit(1);
  }
  ::close(report[1]);
  const std::string word = ReadAll(report[0]);
  if (word == kEntered) ::_exit(ExitCodeOf(holder));
  ExitCodeOf(holder);
  return word.empty() ? "the namespaces' setup ended without a word" : word;
}

std::vector<std::string> NetworkInterfaces() {
  std::vector<std::string> names;
  if (struct if_nameindex* all = ::if_nameindex()) {
    for (const struct if_nameindex* i = all; i->if_index != 0; ++i) names.emplace_back(i->if_name);
    ::if_freenameindex(all);
  }
  return names;
}

}  // namespace demo
