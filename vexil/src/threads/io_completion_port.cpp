#include "platform/last_error.h"
#include "vexil/log/check_channels.h"
#include "vexil/runtime/check.h"
#include "vexil/system/traits.h"
#include "vexil/threads/pool.h"
#include "vexil/threads/supervisor.h"

namespace vexil {

namespace {
std::uintptr_t key_of(void* handle) noexcept { return reinterpret_cast<std::uintptr_t>(handle); }
}  // namespace

io_completion_port& io_completion_port::instance() { return singleton<io_completion_port>::instance(); }

io_completion_port::~io_completion_port() { stop_all(); }

void io_completion_port::start(unsigned int count) {
  critical_section_guard control(m_control, true);
  if (m_iocp) return;
  if (count == 0) count = internals::default_port_workers();
  m_running.store(true, std::memory_order_release);
  m_iocp = lumero::platform::create_completion_port(count);
  if (!m_iocp) {
    VEXIL_PLATFORM_CHECK(
        "m_iocp = ::CreateIoCompletionPort(((HANDLE)(LONG_PTR)-1), 0, 0, static_cast< ::DWORD>(count))");
    return;
  }
  for (unsigned int i = 0; i < count; ++i)
    m_workers.push_back(
        new thread(lazy::delegate_t<void>(bind(&io_completion_port::run_worker, this)), "::vexil::io_completion_port"));
}

bool io_completion_port::inject(void* handle, const io_routine& routine) {
  critical_section_guard control(m_control, true);
  if (!m_iocp) return false;
  {
    auto routines = access(m_routines);
    auto found = routines->find(key_of(handle));
    if (found != routines->end()) {
      found->second = routine;
      return true;
    }
  }
  unsigned long errorcode = 0;
  if (!lumero::platform::associate_with_port(m_iocp, handle, key_of(handle)))
    errorcode = VEXIL_PLATFORM_CHECK("::CreateIoCompletionPort(handle, m_iocp, caster.to, 0) || (0 == (errorcode = ::GetLastError()))");
  if (errorcode == 0) access(m_routines)->emplace(key_of(handle), routine);
  return errorcode == 0;
}

void io_completion_port::eject(void* handle, const io_routine& routine) {
  bool last = false;
  {
    auto routines = access(m_routines);
    auto found = routines->find(key_of(handle));
    if (found != routines->end() && found->second == routine) routines->erase(found);
    last = routines->empty();
  }
  if (!last) return;
  if (!is_worker()) {
    stop_all();
    return;
  }
  // A worker cannot join itself: the stop runs on the pool, after this delegate returns.
  internals::thread_pool::instance()->run(lazy::delegate_t<void>(bind(&io_completion_port::stop_all, this)),
                                          "::vexil::io_completion_port::stop");
}

bool io_completion_port::invoke(void* handle, OVERLAPPED* record) {
  critical_section_guard control(m_control, true);
  VEXIL_CHECK(m_iocp, VEXIL_MESSAGE_INVALID_CALL);
  if (!m_iocp) return false;
  if (lumero::platform::post_completion(m_iocp, 0, key_of(handle), record)) return true;
  VEXIL_PLATFORM_CHECK("result = ::PostQueuedCompletionStatus(m_iocp, 0, caster.to, sync)");
  return false;
}

void io_completion_port::stop_all() {
  critical_section_guard control(m_control, true);
  m_running.store(false, std::memory_order_release);
  if (m_iocp) {
    for (std::size_t i = 0; i < m_workers.size(); ++i) lumero::platform::post_completion(m_iocp, 0, 0, nullptr);
    for (thread* worker : m_workers) worker->join(thread::INFINITE);
    for (thread* worker : m_workers) delete worker;
    if (!lumero::platform::close_completion_port(m_iocp)) VEXIL_PLATFORM_CHECK("::CloseHandle(m_iocp)");
    m_iocp = nullptr;
  } else {
    for (thread* worker : m_workers) delete worker;
  }
  m_workers.clear();
  access(m_routines)->clear();
}

unsigned int io_completion_port::worker_count() {
  critical_section_guard control(m_control, true);
  return static_cast<unsigned int>(m_workers.size());
}

bool io_completion_port::is_worker() const {
  const internals::thread_t* self = internals::thread_t::current();
  if (!self) return false;
  critical_section_guard control(const_cast<critical_section&>(m_control), true);
  for (const thread* worker : m_workers)
    if (worker == self) return true;
  return false;
}

void io_completion_port::run_worker() {
  while (m_running.load(std::memory_order_acquire)) {
    unsigned int bytes = 0;
    std::uintptr_t key = 0;
    OVERLAPPED* record = nullptr;
    std::uint32_t error = 0;
    if (!lumero::platform::get_completion(m_iocp, thread::INFINITE, &bytes, &key, &record)) {
      error = static_cast<std::uint32_t>(lumero::platform::last_error());
      bytes = 0;
    }
    if (key == 0) continue;
    io_routine routine;
    bool found = false;
    {
      auto routines = access(m_routines);
      auto entry = routines->find(key);
      if (entry != routines->end()) {
        routine = entry->second;
        found = true;
      }
    }
    if (found) routine(io_coresult{record, bytes, error});
  }
}

bool io_coroutine::subscribe(void* handle, const io_routine& routine, unsigned int concurrency) {
  VEXIL_CHECK(handle, VEXIL_MESSAGE_INVALID_PARAMETER);
  VEXIL_CHECK(routine, VEXIL_MESSAGE_INVALID_PARAMETER);
  if (!handle || !routine) return false;
  io_completion_port& port = io_completion_port::instance();
  port.start(concurrency);
  if (!port.inject(handle, routine)) return false;
  m_handle = handle;
  m_delegate = routine;
  return true;
}

void io_coroutine::unsubscribe() {
  if (!m_handle) return;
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
