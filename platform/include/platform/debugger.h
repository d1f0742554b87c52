#pragma once

namespace lumero::platform {

// True when a tracer (a debugger) is attached to this process.
bool debugger_present() noexcept;

// Breaks into the debugger: raises SIGTRAP, which ends the process when no debugger catches it.
void debug_break() noexcept;

}  // namespace lumero::platform
