#pragma once
// The end of an object that runs threads of its own and may be released from
// one of them (from inside a callback): that thread is still inside the
// object until the call returns, so the destruction moves to a thread of its
// own, which then waits for the object's threads as a release from outside
// would.

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace Common {

// destroy deletes the object; owner names it in the report of a failure.
template <typename Destroy>
void DestroyNowOrElsewhere(bool calledFromOwnThread, const char* owner, Destroy destroy) {
  if (!calledFromOwnThread) {
    destroy();
    return;
  }
  try {
    std::thread(std::move(destroy)).detach();
  } catch (const std::system_error&) {
    std::printf("%s: cannot start the release thread\n", owner);
  }
}

}  // namespace Common
