// Start and stop of the library when it is loaded into and unloaded from a process.
#include <cstdio>

#include "file_library.h"
// The framework starts first and stops last: objects of one file are made in
// the order they are defined and destroyed in the reverse one.
#include "vexil/runtime/startup.h"

namespace {

// Made when the library is loaded, after the file library has built its own
// state; static objects are destroyed in reverse order, so the file library
// is shut down at unload while its state still exists.
class library_session {
 public:
  library_session() {
    if (const int result = quillon::current_file_library().initialise(); result != 0)
      std::printf("MSFL initialisation failed: %d\n", result);
  }
  ~library_session() { quillon::current_file_library().shut_down(); }
  library_session(const library_session&) = delete;
  library_session& operator=(const library_session&) = delete;
};

library_session s_session;

}  // namespace
