#pragma once
// Reactions to system events without a thread of one's own.
//
// supervisor watches one trigger and calls its delegate with false each time
// the trigger is signalled and with true when the timeout passes without a
// signal. Once eject (or a new inject) returns, no call of the old
// registration runs any more: eject waits for a call in progress, unless it
// is made from inside that call.
//
// io_coroutine subscribes a handle to the process-wide completion port; every
// completion for the handle reaches the coroutine's delegate on one of the
// port's worker threads ("::vexil::io_completion_port"). The port is made by
// the first subscription and serves every later one; it stops, joining all
// its workers, when the last subscription ends (from inside a delegate the
// stop is left to another thread, and is dropped if a subscription came
// meanwhile).

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "platform/completion_port.h"
#include "platform/event.h"
#include "platform/wait_registration.h"
#include "vexil/lazy/delegate.h"
#include "vexil/patterns/guard.h"
#include "vexil/patterns/singleton.h"
#include "vexil/threads/pool.h"
#include "vexil/threads/thread.h"

namespace vexil {

class supervisor {
 public:
  // Flags: bit 0 runs on an I/O thread, bit 1 marks a long callback (both
  // accepted, without effect here), bit 2 calls back only once.
  enum : unsigned int { execute_in_io_thread = 0x1, execute_long_function = 0x2, execute_only_once = 0x4 };

  supervisor() = default;
  ~supervisor() { eject(); }
  supervisor(const supervisor&) = delete;
  supervisor& operator=(const supervisor&) = delete;

  // Starts watching event (ending any earlier registration); a null event is reported and gives false.
  bool inject(void* event, const lazy::delegate_t<void, metatype<const bool>>& routine, const unsigned int flags,
                    const unsigned int timeout);
  void eject();

  // The system flags that inject registers with.
  static unsigned int system_flags(const unsigned int flags) noexcept;

 private:
  static void callback(void* context, bool timed_out);

  lazy::delegate_t<void, metatype<const bool>> m_delegate;
  void* m_event = nullptr;
  lumero::platform::wait_handle m_handle = nullptr;
};

using OVERLAPPED = lumero::platform::overlapped;

struct io_coresult {
  OVERLAPPED* overlapped;
  std::uint32_t bytes;
  std::uint32_t error;
};

using io_routine = lazy::delegate_t<void, metatype<const io_coresult>>;

class io_completion_port {
 public:
  static io_completion_port& instance();

  // Creates the port and count workers (0: two per processor the process may
  // use) unless the port exists.
  void start(unsigned int count);
  bool inject(void* handle, const io_routine& routine);
  // Drops the handle's entry when it holds this routine; the last entry stops the port.
  void eject(void* handle, const io_routine& routine);
  // Posts a completion {record, 0 bytes} for the handle.
  bool invoke(void* handle, OVERLAPPED* record);
  // Ends every worker and closes the port. Delegates in progress finish
  // first; they may still post, subscribe and unsubscribe meanwhile.
  void stop_all();

  // Workers running now.
  unsigned int worker_count();

 protected:
  io_completion_port() = default;
  ~io_completion_port();

 private:
  struct port_t;

  void run_worker(port_t* port);
  // Detaches the port and its workers, then ends them; with idle_only only
  // while no handle is subscribed.
  void stop(bool idle_only);

  guard_t<std::map<std::uintptr_t, io_routine>, thread_safe> m_routines;
  // Held only for short changes, never while a worker is waited for, so a
  // delegate may call back into the port during a stop.
  critical_section m_control;
  port_t* m_port = nullptr;
  // Stops a worker handed to the pool; the port does not go before they end.
  std::vector<internals::thread_pool::task> m_pending_stops;
};

class io_coroutine {
 public:
  io_coroutine() = default;
  ~io_coroutine() { unsubscribe(); }
  io_coroutine(const io_coroutine&) = delete;
  io_coroutine& operator=(const io_coroutine&) = delete;

  // A null handle or an empty routine is reported and gives false.
  bool subscribe(void* handle, const io_routine& routine, unsigned int concurrency);
  void unsubscribe();
  // Posts a completion with record; the delegate receives {record, 0, 0}.
  bool invoke(OVERLAPPED* record);

 private:
  io_routine m_delegate;
  void* m_handle = nullptr;
};

}  // namespace vexil
