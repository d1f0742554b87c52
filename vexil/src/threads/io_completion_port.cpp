/*
 * Runs one shared completion port served by a set of worker threads. io_coroutine::subscribe
 * starts the port on first use, associates the handle and stores its routine keyed by the handle's
 * value. Workers wait on the port, look the routine up by completion key and call it with the
 * record, byte count and error. When the last routine is ejected, the port stops: directly from
 * other threads, or through a thread-pool task from one of its own workers. m_control guards
 * starting and stopping, and the routine map is reached through access.
 */
#include <algorithm>
#include <atomic>
#include <list>
#include <vector>

#include "platform/last_error.h"
#include "vexil/log/check_channels.h"
#include "vexil/runtime/check.h"
#include "vexil/system/traits.h"
#include "vexil/threads/pool.h"
#include "vexil/threads/supervisor.h"

namespace vexil {

namespace {
// Key 0 carries the stop wake-ups, so a null handle cannot be served; subscribe refuses it.
std::uintptr_t key_of(void* handle) noexcept { return reinterpret_cast<std::uintptr_t>(handle); }
}  // namespace

// One open port and the workers that serve it. Workers read only their own
// port, so a stopping port and a new one never share a worker or a flag.
struct io_completion_port::port_t {
  lumero::platform::port_handle m_iocp = nullptr;
  std::list<thread*> m_workers;
  // Cleared before the wake-ups are posted, so a woken worker leaves its loop.
  std::atomic<bool> m_running{true};
};

namespace {
// The port whose worker the calling thread is; null on any other thread.
thread_local const io_completion_port* t_serving = nullptr;
}  // namespace

io_completion_port& io_completion_port::instance() { return singleton<io_completion_port>::instance(); }

io_completion_port::~io_completion_port() {
  // A stop left to the pool still reaches this object: it ends first.
  std::vector<internals::thread_pool::task> pending;
  {
    critical_section_guard control(m_control, true);
    pending.swap(m_pending_stops);
  }
  // Each pending stop is waited for without limit before the final stop.
  for (const auto& task : pending) task.wait(thread::INFINITE);
  stop_all();
}

void io_completion_port::start(unsigned int count) {
  critical_section_guard control(m_control, true);
  // A second start does nothing, so the worker count of the first one stays.
  if (m_port) return;
  // Zero means the default of two workers per usable processor.
  if (count == 0) count = internals::default_port_workers();
  lumero::platform::port_handle iocp = lumero::platform::create_completion_port(count);
  if (!iocp) {
    VEXIL_PLATFORM_CHECK(
        "m_iocp = ::CreateIoCompletionPort(((HANDLE)(LONG_PTR)-1), 0, 0, static_cast< ::DWORD>(count))");
    return;
  }
  port_t* port = new port_t();
  port->m_iocp = iocp;
  for (unsigned int i = 0; i < count; ++i)
    port->m_workers.push_back(
        new thread(lazy::delegate_t<void>([this, port] { run_worker(port); }), "::vexil::io_completion_port"));
  // The port is published only after all its workers exist.
  m_port = port;
}

bool io_completion_port::inject(void* handle, const io_routine& routine) {
  critical_section_guard control(m_control, true);
  if (!m_port) return false;
  {
    auto routines = access(m_routines);
    auto found = routines->find(key_of(handle));
    // A handle already registered only gets its routine swapped; the platform association is made
    // once.
    if (found != routines->end()) {
      found->second = routine;
      return true;
    }
  }
  unsigned long errorcode = 0;
  if (!lumero::platform::associate_with_port(m_port->m_iocp, handle, key_of(handle)))
    errorcode = VEXIL_PLATFORM_CHECK("::CreateIoCompletionPort(handle, m_iocp, caster.to, 0) || (0 == (errorcode = ::GetLastError()))");
  // The routine is stored only after the association succeeds.
  if (errorcode == 0) access(m_routines)->emplace(key_of(handle), routine);
  return errorcode == 0;
}

void io_completion_port::eject(void* handle, const io_routine& routine) {
  {
    auto routines = access(m_routines);
    auto found = routines->find(key_of(handle));
    // Removes only a matching routine, so a stale unsubscribe keeps a replacement; the port stops
    // only once the map is empty.
    if (found != routines->end() && found->second == routine) routines->erase(found);
    if (!routines->empty()) return;
  }
  if (t_serving != this) {
    // Outside this port's workers, the stop joins the workers right here.
    stop(true);
    return;
  }
  // A worker cannot wait for itself: the stop runs on the pool, after this delegate returns.
  critical_section_guard control(m_control, true);
  // Finished tasks are dropped first, so the list does not keep growing.
  std::erase_if(m_pending_stops, [](const internals::thread_pool::task& task) { return task.wait(0); });
  m_pending_stops.push_back(internals::thread_pool::instance()->run(lazy::delegate_t<void>([this] { stop(true); }),
                                                                    "::vexil::io_completion_port::stop"));
}

bool io_completion_port::invoke(void* handle, OVERLAPPED* record) {
  critical_section_guard control(m_control, true);
  VEXIL_CHECK_TEXT(m_port, L"m_iocp", VEXIL_MESSAGE_INVALID_CALL);
  // The check may not end the call, so a missing port is refused here.
  if (!m_port) return false;
  if (lumero::platform::post_completion(m_port->m_iocp, 0, key_of(handle), record)) return true;
  VEXIL_PLATFORM_CHECK("result = ::PostQueuedCompletionStatus(m_iocp, 0, caster.to, sync)");
  return false;
}

void io_completion_port::stop_all() { stop(false); }

void io_completion_port::stop(bool idle_only) {
  port_t* port = nullptr;
  {
    critical_section_guard control(m_control, true);
    auto routines = access(m_routines);
    // A subscription made since the last one ended keeps the port.
    if (idle_only && !routines->empty()) return;
    routines->clear();
    port = m_port;
    m_port = nullptr;
  }
  if (!port) return;
  // The release store pairs with the workers' acquire load.
  port->m_running.store(false, std::memory_order_release);
  // One empty key-0 completion per worker wakes each blocked worker to recheck m_running.
  for (std::size_t i = 0; i < port->m_workers.size(); ++i)
    lumero::platform::post_completion(port->m_iocp, 0, 0, nullptr);
  // All workers are joined before they are deleted and before the port handle is closed.
  for (thread* worker : port->m_workers) worker->join(thread::INFINITE);
  for (thread* worker : port->m_workers) delete worker;
  if (!lumero::platform::close_completion_port(port->m_iocp)) VEXIL_PLATFORM_CHECK("::CloseHandle(m_iocp)");
  delete port;
}

unsigned int io_completion_port::worker_count() {
  critical_section_guard control(m_control, true);
  return m_port ? static_cast<unsigned int>(m_port->m_workers.size()) : 0u;
}

void io_completion_port::run_worker(port_t* port) {
  // Lets eject see that it runs on one of this port's workers.
  t_serving = this;
  while (port->m_running.load(std::memory_order_acquire)) {
    unsigned int bytes = 0;
    std::uintptr_t key = 0;
    OVERLAPPED* record = nullptr;
    std::uint32_t error = 0;
    // A failed dequeue can still carry a record, so it is delivered with its error and zero bytes.
    if (!lumero::platform::get_completion(port->m_iocp, thread::INFINITE, &bytes, &key, &record)) {
      error = static_cast<std::uint32_t>(lumero::platform::last_error());
      bytes = 0;
    }
    // Key 0 is a stop wake-up or a wait that returned no packet.
    if (key == 0) continue;
    io_routine routine;
    bool found = false;
    {
      // The routine is copied out, so it is called without holding the map.
      auto routines = access(m_routines);
      auto entry = routines->find(key);
      if (entry != routines->end()) {
        routine = entry->second;
        found = true;
      }
    }
    // Completions for keys no longer registered are dropped.
    if (found) routine(io_coresult{record, bytes, error});
  }
  t_serving = nullptr;
}

bool io_coroutine::subscribe(void* handle, const io_routine& routine, unsigned int concurrency) {
  VEXIL_CHECK(handle, VEXIL_MESSAGE_INVALID_PARAMETER);
  VEXIL_CHECK(routine, VEXIL_MESSAGE_INVALID_PARAMETER);
  // Refused here too, since the checks above may not end the call.
  if (!handle || !routine) return false;
  io_completion_port& port = io_completion_port::instance();
  // The port starts before the handle is injected; concurrency counts only on the port's first
  // start.
  port.start(concurrency);
  if (!port.inject(handle, routine)) return false;
  // The members are set only after registration succeeds.
  m_handle = handle;
  m_delegate = routine;
  return true;
}

void io_coroutine::unsubscribe() {
  if (!m_handle) return;
  // This may stop the port if it was the last subscription.
  io_completion_port::instance().eject(m_handle, m_delegate);
  m_handle = nullptr;
  m_delegate = io_routine();
}

bool io_coroutine::invoke(OVERLAPPED* record) {
  VEXIL_CHECK(m_handle, VEXIL_MESSAGE_INVALID_CALL);
  if (!m_handle) return false;
  return io_completion_port::instance().invoke(m_handle, record);
}

}  // namespace vexil
