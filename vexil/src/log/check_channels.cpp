#include "vexil/log/check_channels.h"

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"
#include "vexil/text/conversions.h"

namespace vexil::log {

channel crt_channel::channel() { return internals::channels::instance().crt; }

int crt_channel::check(const string_ref_t<wchar_t>& expression, const location& place) noexcept {
  const int number = errno;
  if (number == 0) return 0;
  // A check never fails itself: a record that cannot be written (no memory, or
  // the channels already gone at exit) is dropped and the number still returned.
  try {
    // strerrordesc_np is not translated, so the text never depends on the process locale.
    const char* text = ::strerrordesc_np(number);
    std::wstring message;
    if (text) utf8_to_wide(message, string_ref_t<char>(text));
    channel().write(alert(expression, message.c_str(), place, severity_error, nullptr));
  } catch (...) {
  }
  errno = number;
  return number;
}

channel platform_channel::channel() { return internals::channels::instance().platform; }

unsigned long platform_channel::check(const string_ref_t<wchar_t>& expression, const location& place) noexcept {
  const unsigned long code = lumero::platform::last_error();
  if (code == 0) return 0;
  try {
    channel().write(alert(expression, lumero::platform::error_text(code).c_str(), place, severity_error, nullptr));
  } catch (...) {
  }
  // Writing may have run failing calls of its own; the caller's error stays.
  lumero::platform::set_last_error(code);
  return code;
}

}  // namespace vexil::log
