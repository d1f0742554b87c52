/*
 * Implements a completion port as a mutex-guarded FIFO of packets with a condition variable.
 * post_completion appends a packet and wakes one waiter, and get_completion takes the oldest,
 * waiting with or without a time limit. associate_with_port only checks that its handles are
 * non-null.
 */
#include "platform/completion_port.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "platform/event.h"
#include "platform/last_error.h"

namespace lumero::platform {

namespace {
struct packet {
  unsigned bytes;
  std::uintptr_t key;
  overlapped* record;
};
}  // namespace

struct completion_port {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<packet> packets;
};

port_handle create_completion_port(unsigned) noexcept {
  port_handle port = new (std::nothrow) completion_port;
  if (!port) set_last_error(ENOMEM);
  return port;
}

bool associate_with_port(port_handle port, void* handle, std::uintptr_t) noexcept {
  if (!port || !handle) {
    set_last_error(EBADF);
    return false;
  }
  return true;
}

bool post_completion(port_handle port, unsigned bytes, std::uintptr_t key, overlapped* record) noexcept {
  if (!port) {
    set_last_error(EBADF);
    return false;
  }
  try {
    std::lock_guard lock(port->mutex);
    // push_back may throw when memory runs out; this function must not throw, so that becomes
    // ENOMEM.
    port->packets.push_back({bytes, key, record});
  } catch (...) {
    set_last_error(ENOMEM);
    return false;
  }
  // Notified after unlocking; one waiter is enough for one packet.
  port->posted.notify_one();
  return true;
}

bool get_completion(port_handle port, unsigned timeout_ms, unsigned* bytes, std::uintptr_t* key,
                    overlapped** record) noexcept {
  if (!port) {
    set_last_error(EBADF);
    return false;
  }
  std::unique_lock lock(port->mutex);
  // The predicate lets packets posted before the wait count, and stops a spurious wakeup from
  // reading an empty queue.
  const auto ready = [port] { return !port->packets.empty(); };
  if (timeout_ms == INFINITE) {
    port->posted.wait(lock, ready);
  } else if (!port->posted.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                                      ready)) {
    set_last_error(ETIMEDOUT);
    return false;
  }
  // Copied out and popped under the lock, so two waiters never get the same packet.
  const packet next = port->packets.front();
  port->packets.pop_front();
  *bytes = next.bytes;
  *key = next.key;
  *record = next.record;
  return true;
}

bool close_completion_port(port_handle port) noexcept {
  if (!port) {
    set_last_error(EBADF);
    return false;
  }
  // Packets still queued are discarded with the port; their records are left untouched.
  delete port;
  return true;
}

}  // namespace lumero::platform
