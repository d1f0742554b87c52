#pragma once

#include <cstdint>

namespace vexil::log {

// Lower values are more severe.
enum severity_code : std::uint32_t {
  severity_exception = 0,
  severity_panic = 1,
  severity_error = 2,
  severity_warning = 3,
  severity_info = 4,
};

// "exception", "panic", "error", "warning" or "info"; a code above 4 is
// reported as out of bounds and gives an empty text.
const wchar_t* severity(severity_code code) noexcept;

}  // namespace vexil::log
