#pragma once
// Functions looked up in a loaded module at run time.

namespace lumero::platform {

// The module of the running program and the libraries it was started with.
void* main_module() noexcept;

// The address of the named function in module, or null (last error set) when the module lacks it.
void* find_symbol(void* module, const char* name) noexcept;

}  // namespace lumero::platform
