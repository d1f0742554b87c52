#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/last_error.h"
#include "platform/process_table.h"

namespace lumero::platform {

namespace {

// A process handle is a descriptor of the process's folder under /proc, so
// the process cannot be confused with a later one of the same id.
class proc_processes final : public process_table {
 public:
  process_handle open_process(unsigned long process_id, unsigned) override {
    if (process_id == 0) {
      set_last_error(EINVAL);
      return 0;
    }
    const std::string path = "/proc/" + std::to_string(process_id);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
      set_last_error(errno);
      return 0;
    }
    // Descriptor 0 never names a process here; keep 0 free for "none".
    return static_cast<process_handle>(descriptor) + 1;
  }

  std::string first_module_base_name(process_handle process) override {
    if (process <= 0) {
      set_last_error(EBADF);
      return {};
    }
    char target[4096];
    const ssize_t length = ::readlinkat(static_cast<int>(process - 1), "exe", target, sizeof target - 1);
    if (length <= 0) {
      set_last_error(length < 0 ? errno : ENOENT);
      return {};
    }
    const std::string path(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  bool close_process(process_handle process) override {
    if (process <= 0 || ::close(static_cast<int>(process - 1)) != 0) {
      set_last_error(process <= 0 ? EBADF : errno);
      return false;
    }
    return true;
  }
};

}  // namespace

process_table& system_processes() noexcept {
  static proc_processes processes;
  return processes;
}

}  // namespace lumero::platform
