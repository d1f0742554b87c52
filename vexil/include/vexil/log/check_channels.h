#pragma once
// The two check channels: they turn the error state a failed call leaves
// behind into an error alert on their channel and give the code back.
// Neither clears the state it read.

#include "vexil/log/channel.h"
#include "vexil/log/location.h"
#include "vexil/text/quoting.h"
#include "vexil/text/string_ref.h"

namespace vexil::log {

// The C run-time channel, "C Run-Time Libraries (CRT)"; reads errno.
class crt_channel {
 public:
  static log::channel channel();
  // errno, 0 when there was none; a non-zero number is written as an error alert with its text.
  static int check(const string_ref_t<wchar_t>& expression, const location& place) noexcept;
};

// The system channel, "Windows API Libraries"; reads the thread's last system error.
class platform_channel {
 public:
  static log::channel channel();
  // The last system error, 0 when there was none; a non-zero code is written as an error alert with its text.
  static unsigned long check(const string_ref_t<wchar_t>& expression, const location& place) noexcept;

  // The same for a call text written as a wide literal.
  template <std::size_t N>
  static unsigned long check(const wchar_t (&expression)[N], const location& place) noexcept {
    const string_ref_t<wchar_t> literal = lit::literal(expression);
    return check(string_ref_t<wchar_t>(literal.data(), literal.length()), place);
  }
};

}  // namespace vexil::log

// Reports a failed call on the platform channel with its source text and the caller's place.
#define VEXIL_PLATFORM_CHECK(text) ::vexil::log::platform_channel::check(L"" text, VEXIL_LOCATION())
#define VEXIL_CRT_CHECK(text) ::vexil::log::crt_channel::check(L"" text, VEXIL_LOCATION())
