// Start and stop of the library when it is loaded into and unloaded from a process.
#include <cstdio>

#include "file_library.h"

namespace {

__attribute__((constructor)) void quillon_loaded() {
  if (const int result = quillon::current_file_library().initialise(); result != 0)
    std::printf("MSFL initialisation failed: %d\n", result);
}

__attribute__((destructor)) void quillon_unloaded() { quillon::current_file_library().shut_down(); }

}  // namespace
