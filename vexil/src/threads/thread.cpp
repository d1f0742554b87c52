#include "vexil/threads/thread.h"

#include <atomic>

#include "vexil/log/check_channels.h"
#include "vexil/runtime/check.h"
#include "vexil/runtime/exception.h"

namespace vexil::internals {

// What the running thread reads; freed by whichever of the thread and its
// owner lets go last, so an owner destroyed early frees nothing in use.
struct thread_t::shared : memory::object {
  explicit shared(const lazy::delegate_t<void>& work) : delegate(work) {}
  void release() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  lazy::delegate_t<void> delegate;
  context_ptr completion;
  std::atomic<thread_t*> owner{nullptr};
  std::atomic<int> references{2};
};

namespace {
// The framework's thread slot: the running thread's shared state.
thread_local void* t_slot = nullptr;
}  // namespace

thread_t::thread_t(const lazy::delegate_t<void>& work) : m_shared(new shared(work)), m_thread(nullptr), m_id(0) {
  m_shared->owner.store(this, std::memory_order_release);
  VEXIL_CHECK_TEXT(static_cast<bool>(work), L"m_delegate", VEXIL_MESSAGE_INVALID_CALL);
  m_thread = lumero::platform::create_suspended_thread(&thread_t::routine, m_shared, &m_id);
  // The thread never runs without its handle; it was never started, so it holds no reference.
  if (!m_thread) m_shared->references.fetch_sub(1, std::memory_order_acq_rel);
}

thread_t::~thread_t() {
  m_shared->owner.store(nullptr, std::memory_order_release);
  if (m_thread) {
    // A thread cancelled before it ran never reaches routine, so its reference goes here.
    if (lumero::platform::cancel_thread(m_thread)) m_shared->release();
    // A running thread finishes on its own.
    if (!lumero::platform::close_thread(m_thread)) VEXIL_PLATFORM_CHECK("::CloseHandle(m_thread)");
    m_thread = nullptr;
  }
  m_shared->release();
}

bool thread_t::resume() {
  if (lumero::platform::resume_thread(m_thread)) return true;
  return !VEXIL_PLATFORM_CHECK("static_cast< ::DWORD>(-1) != ::ResumeThread(m_thread)");
}

bool thread_t::join(const unsigned int timeout) {
  if (lumero::platform::current_thread_id() == m_id) {
    VEXIL_CHECK_TEXT(false, L"::GetCurrentThreadId() != m_id", VEXIL_MESSAGE_LOGIC_ERROR);
    return false;
  }
  const lumero::platform::wait_result result = lumero::platform::join_thread(m_thread, timeout);
  if (result == lumero::platform::wait_result::failed) {
    VEXIL_PLATFORM_CHECK(
        "((DWORD)0xFFFFFFFF) != (retcode = ::WaitForMultipleObjects(1, &m_thread, 1, static_cast< ::DWORD>(timeout)))");
    return false;
  }
  return result == lumero::platform::wait_result::signalled;
}

void thread_t::set_name(const char* name) {
  if (!name || !*name) name = "::vexil::thread";
  lumero::platform::set_thread_name(m_thread, name);
}

std::string thread_t::name() const { return lumero::platform::thread_name(m_thread); }

void thread_t::set_context(context_ptr context) { m_shared->completion = context; }

thread_t* thread_t::current() noexcept {
  const shared* state = static_cast<const shared*>(t_slot);
  return state ? state->owner.load(std::memory_order_acquire) : nullptr;
}

unsigned thread_t::routine(void* argument) {
  shared* state = static_cast<shared*>(argument);
  t_slot = state;
  {
    // Signals the context when the routine ends.
    struct completion_guard {
      context_ptr context;
      ~completion_guard() {
        if (context) context->notify();
      }
    } validator{state->completion};
    abnormal::manager::enter_thread();
    if (state->delegate) {
      state->delegate();
      state->delegate = lazy::delegate_t<void>();
    }
    abnormal::manager::leave_thread();
  }
  t_slot = nullptr;
  state->release();
  return 0;
}

}  // namespace vexil::internals

namespace vexil {

thread::thread(const lazy::delegate_t<void>& work, const char* name) : thread_t(work) {
  set_name(name);
  set_context(context_ptr(new context()));
  resume();
}

}  // namespace vexil
