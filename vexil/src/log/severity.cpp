/*
 * Maps a severity code to its lower-case name by indexing a fixed five-entry table.
 */
#include "vexil/log/severity.h"

#include "vexil/runtime/check.h"

namespace vexil::log {

const wchar_t* severity(severity_code code) noexcept {
  static const wchar_t* const severities[] = {L"exception", L"panic", L"error", L"warning", L"info"};
  constexpr auto count = sizeof severities / sizeof severities[0];
  // Compared unsigned, so no code reads before the table.
  VEXIL_CHECK_TEXT(static_cast<std::uint32_t>(code) < count,
                   L"static_cast<intptr_t>(severity) < "
                   L"static_cast<intptr_t>(sizeof(*__countof_helper(severities)))",
                   VEXIL_MESSAGE_OUT_OF_BOUNDS);
  // If the check returns, a code outside the table gives an empty string; for example, code 5
  // gives "".
  return static_cast<std::uint32_t>(code) < count ? severities[code] : L"";
}

}  // namespace vexil::log
