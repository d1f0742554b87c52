/*
 * Looks up symbols by name; the main-module handle searches the process's global scope, and a
 * missing symbol sets ENOENT.
 */
#include "platform/symbols.h"

#include <dlfcn.h>

#include <cerrno>

#include "platform/last_error.h"

namespace lumero::platform {

void* main_module() noexcept { return RTLD_DEFAULT; }

void* find_symbol(void* module, const char* name) noexcept {
  ::dlerror();
  void* address = name ? ::dlsym(module, name) : nullptr;
  if (!address) set_last_error(ENOENT);
  return address;
}

}  // namespace lumero::platform
