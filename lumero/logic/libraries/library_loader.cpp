/*
 * Loads libraries by appending the file name to one folder, and keeps the system loader's reason
 * when a load fails so LoadError can report it.
 */
#include "logic/libraries/library_loader.h"

#include <dlfcn.h>

#include "logic/system/module_path.h"

namespace lumero {

FolderLibraryLoader::FolderLibraryLoader(std::string folder)
    : folder_(folder.empty() ? GetModuleDir() : std::move(folder)) {}

void* FolderLibraryLoader::Load(const std::string& fileName) {
  // RTLD_LOCAL: each library keeps its own framework symbols.
  void* library = ::dlopen((folder_ + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror is read only on failure; a successful load sets loadError_ to empty.
  const char* error = library == nullptr ? ::dlerror() : nullptr;
  loadError_ = error != nullptr ? error : "";
  return library;
}

void* FolderLibraryLoader::Symbol(void* library, const char* name) {
  return library == nullptr ? nullptr : ::dlsym(library, name);
}

}  // namespace lumero
