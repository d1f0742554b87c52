/*
 * Supplies the process-wide window_system as one that reports no windows. Enumeration visits
 * nothing, every query returns an empty string or 0, and send_command returns 0 without sending
 * anything, so callers that search for other programs' windows find none.
 */
#include "platform/window_system.h"

namespace lumero::platform {

namespace {

// No desktop here hosts the Windows programs whose windows callers look for.
class no_windows final : public window_system {
 public:
  void enum_windows(const std::function<bool(window_handle)>&) override {}
  bool is_window(window_handle) override { return false; }
  std::string window_text(window_handle, std::size_t) override { return {}; }
  std::string class_name(window_handle, std::size_t) override { return {}; }
  unsigned long window_process_id(window_handle) override { return 0; }
  window_handle first_child(window_handle) override { return 0; }
  window_handle next_sibling(window_handle) override { return 0; }
  long send_command(window_handle, unsigned, long) override { return 0; }
};

}  // namespace

window_system& system_windows() noexcept {
  // The function-local static is built on the first call, and the same object is returned every
  // time.
  static no_windows windows;
  return windows;
}

}  // namespace lumero::platform
