#pragma once
// The calling thread's last system error: every stand-in in this folder sets it
// when it fails, so a failed call can be told from a successful one by a code
// other than zero. Codes are the operating system's error numbers.

#include <string>

namespace lumero::platform {

// The code left by the last failed stand-in call on this thread; 0 when none.
unsigned long last_error() noexcept;

void set_last_error(unsigned long code) noexcept;

// The system's text for a code, without a trailing line end; empty when the
// system has no text for it. Never depends on the process locale.
std::wstring error_text(unsigned long code);

}  // namespace lumero::platform
