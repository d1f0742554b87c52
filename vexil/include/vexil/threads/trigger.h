#pragma once
// The framework's signalling primitive: one event, manual or automatic reset,
// created unnamed and non-signalled. A manual-reset trigger stays signalled,
// releasing every waiter, until off; on an automatic-reset trigger a
// successful wait consumes the signal, so one on releases one waiter.
//
// Never throws: a failed system call is reported through the platform check
// channel and the operation returns false. on, off and wait may be called
// from any thread at once; construction and destruction must not overlap
// any other use.

#include "platform/event.h"
#include "vexil/log/check_channels.h"

namespace vexil::internals {

class trigger_t {
 public:
  using handle_type = lumero::platform::event_handle;

  // Wait without limit.
  static constexpr unsigned INFINITE = lumero::platform::INFINITE;

  explicit trigger_t(const bool manual) : m_handle(nullptr) {
    m_handle = lumero::platform::create_event(manual);
    if (!m_handle) VEXIL_PLATFORM_CHECK("m_handle = ::CreateEventW(0, manual ? 1 : 0, 0, 0)");
  }

  ~trigger_t() {
    if (m_handle && !lumero::platform::close_event(m_handle)) VEXIL_PLATFORM_CHECK("::CloseHandle(m_handle)");
  }

  trigger_t(const trigger_t&) = delete;
  trigger_t& operator=(const trigger_t&) = delete;

  // Signals the trigger. False without an event or when the call failed with an error code.
  bool on() {
    if (!m_handle) return false;
    if (lumero::platform::set_event(m_handle)) return true;
    return !VEXIL_PLATFORM_CHECK("::SetEvent(m_handle)");
  }

  // Makes the trigger non-signalled.
  bool off() {
    if (!m_handle) return false;
    if (lumero::platform::reset_event(m_handle)) return true;
    return !VEXIL_PLATFORM_CHECK("::ResetEvent(m_handle)");
  }

  // True only when the trigger was signalled within timeout milliseconds (0 only tests,
  // INFINITE waits without limit); a timeout or a failed wait gives false.
  bool wait(const unsigned timeout) {
    const lumero::platform::wait_result result = lumero::platform::wait_event(m_handle, timeout);
    if (result == lumero::platform::wait_result::failed) {
      VEXIL_PLATFORM_CHECK(
          "((DWORD)0xFFFFFFFF) != (result = ::WaitForSingleObject(m_handle, static_cast< ::DWORD>(timeout)))");
      return false;
    }
    return result == lumero::platform::wait_result::signalled;
  }

  // For callers that wait on the event together with others.
  handle_type handle() const noexcept { return m_handle; }

 private:
  handle_type m_handle;
};

}  // namespace vexil::internals
