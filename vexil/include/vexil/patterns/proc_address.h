#pragma once
// A typed look-up of a function in a loaded module; null when the module lacks
// it. Each caller decides what a missing function means.

#include "platform/symbols.h"

namespace vexil {

template <typename F>
F get_proc_address(void* module, const char* name) noexcept {
  return reinterpret_cast<F>(lumero::platform::find_symbol(module, name));
}

}  // namespace vexil
