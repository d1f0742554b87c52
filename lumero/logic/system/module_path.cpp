/*
 * Finds module file paths through /proc/self/exe and the loader's link map, splits paths at their
 * last '/', and kills another process through a pidfd, so the check of its program and the signal
 * concern one process.
 */
#include "logic/system/module_path.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace lumero {

namespace {

constexpr std::size_t kPathCapacity = 10240;

std::string program_path() {
  std::string path(kPathCapacity, '\0');
  // readlink adds no terminating byte; reading at most 10239 bytes bounds the length, and a
  // failure (-1) gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), kPathCapacity - 1);
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

std::string library_path(module_handle module) {
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
  std::string path = map->l_name;
  // The main program's entry has an empty name.
  if (path.empty()) return program_path();
  // Cut to the same bound as the program's own path.
  if (path.size() > kPathCapacity - 1) path.resize(kPathCapacity - 1);
  return path;
}

}  // namespace

std::string GetModulePath(module_handle module) { return module == nullptr ? program_path() : library_path(module); }

std::string DirectoryOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For example, "/opt/app/bin/lumero" gives "/opt/app/bin/" and "lumero" gives "lumero".
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

std::string NameOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string GetModuleDir(module_handle module) { return DirectoryOfPath(GetModulePath(module)); }

std::string GetModuleName(module_handle module) { return NameOfPath(GetModulePath(module)); }

std::string ProcessProgram(unsigned long processId) {
  std::string path(4096, '\0');
  const std::string link = "/proc/" + std::to_string(processId) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  static const std::string deleted = " (deleted)";
  // The kernel marks a program file replaced or removed while it runs with " (deleted)"; that mark
  // is cut off so the path compares equal to the program path it is checked against.
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

bool TerminateProcessById(unsigned long processId, const std::string& program, const std::function<void()>& taken) {
  // 0 and ids that do not fit a pid_t are refused before the conversion.
  if (processId == 0 || processId > static_cast<unsigned long>(INT_MAX)) return false;
  // While the descriptor's process lives, its id names no other: a program
  // read after it is opened and a signal that reaches it are about one process.
  const long descriptor = ::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0u);
  if (descriptor < 0) return false;
  if (taken) taken();
  const bool same = ProcessProgram(processId) == program;
  // SIGKILL is sent only when the program matches; the descriptor is closed in either case.
  const bool sent = same && ::syscall(SYS_pidfd_send_signal, static_cast<int>(descriptor), SIGKILL, nullptr, 0u) == 0;
  ::close(static_cast<int>(descriptor));
  return sent;
}

}  // namespace lumero
