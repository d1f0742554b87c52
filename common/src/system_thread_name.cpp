#include "common/system_thread_name.h"

#include <pthread.h>

#include <cstring>

namespace orvane::detail {

bool SetSystemThreadName(std::thread::native_handle_type thread, const char* name) {
  // The system keeps 15 bytes and a terminator.
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  return pthread_setname_np(thread, shortName) == 0;
}

}  // namespace orvane::detail
