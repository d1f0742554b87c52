/*
 * Keeps two process-wide handler slots, one for invalid-parameter reports and one for pure-virtual
 * calls, which are swapped and read atomically so one thread may install a handler while another
 * reports. report_invalid_parameter and the pure-call entry each call the installed handler if
 * there is one. Otherwise they write a fixed message straight to standard error and end the
 * process.
 */
#include "platform/crt_reports.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace lumero::platform {

namespace {
std::atomic<invalid_parameter_handler> g_invalid_parameter{nullptr};
std::atomic<purecall_handler> g_purecall{nullptr};
}  // namespace

invalid_parameter_handler set_invalid_parameter_handler(invalid_parameter_handler handler) noexcept {
  // The previous handler is returned so a caller can put it back later; null means none was
  // installed.
  return g_invalid_parameter.exchange(handler, std::memory_order_acq_rel);
}

purecall_handler set_purecall_handler(purecall_handler handler) noexcept {
  return g_purecall.exchange(handler, std::memory_order_acq_rel);
}

invalid_parameter_handler get_invalid_parameter_handler() noexcept {
  return g_invalid_parameter.load(std::memory_order_acquire);
}

purecall_handler get_purecall_handler() noexcept { return g_purecall.load(std::memory_order_acquire); }

void report_invalid_parameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                              unsigned int line) noexcept {
  if (invalid_parameter_handler handler = get_invalid_parameter_handler()) {
    // A handler that returns ends the report here, without the abort below; the last argument is
    // always 0.
    handler(expression, function, file, line, 0);
    return;
  }
  // A raw write to the descriptor bypasses stdio buffering, and sizeof minus one drops the
  // terminating null.
  static const char text[] = "invalid parameter passed to a run-time function\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  std::abort();
}

}  // namespace lumero::platform

// This library's own pure-call entry, hidden so that every library keeps its own.
extern "C" void __cxa_pure_virtual() {
  // Unlike report_invalid_parameter, a handler that returns does not end the call: the message and
  // terminate still follow.
  if (lumero::platform::purecall_handler handler = lumero::platform::get_purecall_handler()) handler();
  static const char text[] = "pure virtual method called\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  std::terminate();
}
