#pragma once

#include <thread>

namespace orvane::detail {

// Gives a thread's system name the first 15 bytes of name (what the system
// keeps); false when the system refuses.
bool SetSystemThreadName(std::thread::native_handle_type thread, const char* name);

}  // namespace orvane::detail
