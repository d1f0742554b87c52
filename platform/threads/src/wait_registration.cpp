/*
 * Runs each registration on its own std::thread executing watch. watch waits on the event in short
 * slices so it can notice the stop flag that unregister_wait sets. The flag lives in a wait_state
 * shared by the handle and the thread. A waiter detached from its own callback therefore keeps the
 * flag alive after the handle is deleted.
 */
#include "platform/wait_registration.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/last_error.h"

namespace lumero::platform {

namespace {
// The event stand-in cannot be woken by anything but its own signal, so the
// waiter looks at the stop request between waits of at most this long.
constexpr unsigned stop_poll_ms = 10;
}  // namespace

struct wait_state {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
};

struct wait_registration {
  std::shared_ptr<wait_state> state;
  std::thread waiter;
};

namespace {

void watch(std::shared_ptr<wait_state> state, event_handle event, wait_callback callback, void* context,
           unsigned timeout_ms, bool once) {
  using clock = std::chrono::steady_clock;
  const bool limited = timeout_ms != INFINITE;
  clock::time_point deadline = clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  for (;;) {
    unsigned slice = stop_poll_ms;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      // Each wait lasts at most the poll interval, or less when the deadline is closer. A 25 ms
      // timeout waits 10, 10, then 5 ms before calling back with timed_out true.
      slice = static_cast<unsigned>(std::clamp<long long>(left, 0, stop_poll_ms));
    }
    const wait_result result = wait_event(event, slice);
    if (result == wait_result::failed) return;
    const bool timed_out = result == wait_result::timeout;
    // A slice that ends before the deadline, or any slice when there is no limit, is not a
    // callback; only the stop flag is checked.
    if (timed_out && (!limited || clock::now() < deadline)) {
      std::lock_guard lock(state->mutex);
      if (state->stop) return;
      continue;
    }
    {
      // Unregistering joins this thread, so it waits for a callback that runs.
      std::unique_lock lock(state->mutex);
      if (state->stop) return;
      // Released during the callback so unregister_wait can set stop, even when it is called from
      // inside the callback.
      lock.unlock();
      callback(context, timed_out);
      lock.lock();
      if (state->stop || once) return;
    }
    // The timeout restarts after every callback, whether a signal or a timeout caused it.
    if (limited) deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  }
}

}  // namespace

wait_handle register_wait(event_handle event, wait_callback callback, void* context, unsigned timeout_ms,
                          unsigned flags) noexcept {
  if (!event || !callback) {
    set_last_error(EINVAL);
    return nullptr;
  }
  try {
    // The unique_ptr frees the registration if starting the thread throws.
    auto registration = std::make_unique<wait_registration>();
    registration->state = std::make_shared<wait_state>();
    registration->waiter = std::thread(&watch, registration->state, event, callback, context, timeout_ms,
                                       (flags & wait_execute_only_once) != 0);
    return registration.release();
  } catch (const std::system_error& error) {
    set_last_error(static_cast<unsigned long>(error.code().value()));
  } catch (...) {
    set_last_error(ENOMEM);
  }
  return nullptr;
}

bool unregister_wait(wait_handle handle) noexcept {
  if (!handle) {
    set_last_error(EINVAL);
    return false;
  }
  {
    std::lock_guard lock(handle->state->mutex);
    handle->state->stop = true;
  }
  // The waiter cannot join its own thread, so it detaches instead; watch then returns after the
  // callback because stop is set.
  if (handle->waiter.get_id() == std::this_thread::get_id())
    handle->waiter.detach();
  else
    handle->waiter.join();
  delete handle;
  return true;
}

}  // namespace lumero::platform
