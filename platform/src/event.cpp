/*
 * Implements events as a signalled flag guarded by a mutex, with a condition variable, allocated
 * by create_event and freed by close_event. Manual-reset events stay signalled until reset_event
 * and release every waiter. Auto-reset events are cleared by the one wait_event call that consumes
 * them. A thread-local testing hook makes the next creation on that thread fail with ENOMEM.
 */
#include "platform/event.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/last_error.h"

namespace lumero::platform {

struct event {
  explicit event(bool manual_reset) : manual(manual_reset) {}
  std::mutex mutex;
  std::condition_variable changed;
  const bool manual;
  bool signalled = false;
};

namespace {
// Thread-local so a test that forces a failure does not affect creations on other threads.
thread_local bool t_fail_next_creation = false;
}

void testing::fail_next_event_creation() noexcept { t_fail_next_creation = true; }

event_handle create_event(bool manual) noexcept {
  if (t_fail_next_creation) {
    t_fail_next_creation = false;
    set_last_error(ENOMEM);
    return nullptr;
  }
  event_handle handle = new (std::nothrow) event(manual);
  if (!handle) set_last_error(ENOMEM);
  return handle;
}

bool close_event(event_handle handle) noexcept {
  if (!handle) {
    set_last_error(EBADF);
    return false;
  }
  delete handle;
  return true;
}

bool set_event(event_handle handle) noexcept {
  if (!handle) {
    set_last_error(EBADF);
    return false;
  }
  {
    std::lock_guard lock(handle->mutex);
    handle->signalled = true;
  }
  // Notifies after the lock is dropped, so the woken thread can take it at once. Waking one waiter
  // is enough for auto-reset, because only one waiter can consume the signal.
  if (handle->manual)
    handle->changed.notify_all();
  else
    handle->changed.notify_one();
  return true;
}

bool reset_event(event_handle handle) noexcept {
  if (!handle) {
    set_last_error(EBADF);
    return false;
  }
  std::lock_guard lock(handle->mutex);
  handle->signalled = false;
  return true;
}

wait_result wait_event(event_handle handle, unsigned timeout_ms) noexcept {
  if (!handle) {
    set_last_error(EBADF);
    return wait_result::failed;
  }
  std::unique_lock lock(handle->mutex);
  // The predicate lets a signal set before the wait began count, and it ignores spurious wakeups.
  const auto ready = [handle] { return handle->signalled; };
  if (timeout_ms == INFINITE) {
    handle->changed.wait(lock, ready);
  } else if (!handle->changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                                         ready)) {
    // A timeout sets no last error.
    return wait_result::timeout;
  }
  // The flag is cleared under the same lock that saw it set, so only one waiter consumes an
  // auto-reset signal.
  if (!handle->manual) handle->signalled = false;
  return wait_result::signalled;
}

}  // namespace lumero::platform
