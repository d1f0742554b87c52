/*
 * Writes log text to a console descriptor, one line per record, through a process-wide output
 * whose single lock serializes both writes and descriptor changes. When the descriptor is a
 * terminal, the line is wrapped in an ANSI colour chosen by severity and a reset code, so
 * redirected output stays plain text.
 */
#include "vexil/log/console_transport.h"

#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/conversions.h"

namespace vexil::log::transports {

namespace {

const char* colour(severity_code severity) {
  switch (severity) {
    case severity_info:
      return "\x1b[36m";  // cyan
    case severity_exception:
    case severity_panic:
      return "\x1b[91m";  // bright red
    case severity_error:
      return "\x1b[31m";  // red
    // Any other severity is shown in dark yellow.
    default:
      return "\x1b[33m";  // dark yellow
  }
}

}  // namespace

console::console(log::layer& layer) : transport(layer) {}

console::~console() = default;

void console::output(severity_code severity, const wstring& text) { console_output::instance().write(severity, text); }

console_output& console_output::instance() { return singleton<console_output, cpp_lifetime, thread_safe>::instance(); }

void console_output::write(severity_code severity, const wstring& text) {
  critical_section_guard lock(m_lock, true);
  std::string bytes;
  const bool terminal = ::isatty(m_descriptor) == 1;
  if (terminal) bytes = colour(severity);
  std::string utf8;
  wide_to_utf8(utf8, string_ref_t<wchar_t>(text));
  bytes += utf8;
  if (terminal) bytes += "\x1b[0m";
  bytes += '\n';
  // A console that is gone or closed is ignored.
  lumero::platform::fs::write_all(m_descriptor, bytes.data(), bytes.size());
}

int console_output::redirect(int descriptor) noexcept {
  critical_section_guard lock(m_lock, true);
  // The previous descriptor is returned so a caller can restore it later.
  const int previous = m_descriptor;
  m_descriptor = descriptor;
  return previous;
}

}  // namespace vexil::log::transports
