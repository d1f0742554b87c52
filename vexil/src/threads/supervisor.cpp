/*
 * Registers a delegate with the platform's wait service so it runs when an event is signalled or
 * its timeout passes. inject always calls eject first, so one supervisor holds at most one
 * registration at a time. The platform calls callback with the supervisor as its context, and
 * callback forwards the timed-out flag to the stored delegate.
 */
#include "vexil/threads/supervisor.h"

#include "vexil/log/check_channels.h"
#include "vexil/runtime/check.h"

namespace vexil {

// Translates the framework's flag bits into the platform's wait flags one bit at a time; for
// example, execute_in_io_thread together with execute_long_function yields 0x11.
unsigned int supervisor::system_flags(const unsigned int flags) noexcept {
  unsigned int system = 0;
  if (flags & execute_in_io_thread) system |= 0x1;
  if (flags & execute_long_function) system |= 0x10;
  if (flags & execute_only_once) system |= lumero::platform::wait_execute_only_once;
  return system;
}

bool supervisor::inject(void* event, const lazy::delegate_t<void, metatype<const bool>>& routine,
                              const unsigned int flags, const unsigned int timeout) {
  VEXIL_CHECK(event, VEXIL_MESSAGE_INVALID_PARAMETER);
  // Ejecting before the null check means even a rejected call drops any earlier registration.
  eject();
  if (!event) return false;
  const unsigned int wtFlags = system_flags(flags);
  m_delegate = routine;
  m_event = event;
  m_handle = lumero::platform::register_wait(static_cast<lumero::platform::event_handle>(m_event),
                                             &supervisor::callback, this, timeout, wtFlags);
  if (m_handle) return true;
  return !VEXIL_PLATFORM_CHECK(
      "::RegisterWaitForSingleObject(&m_handle, m_event, _Mytype::callback, this, static_cast< ::ULONG>(timeout), "
      "wtFlags)");
}

void supervisor::eject() {
  // Returns once no call of the registration runs (but the caller's own).
  if (m_handle) lumero::platform::unregister_wait(m_handle);
  m_handle = nullptr;
  m_event = nullptr;
  m_delegate = lazy::delegate_t<void, metatype<const bool>>();
}

void supervisor::callback(void* context, bool timed_out) {
  VEXIL_CHECK(context, VEXIL_MESSAGE_INVALID_PARAMETER);
  // With no context there is no supervisor to reach, so the call ends here.
  if (!context) return;
  supervisor* self = static_cast<supervisor*>(context);
  VEXIL_CHECK_TEXT(static_cast<bool>(self->m_delegate), L"caster.to->m_delegate", VEXIL_MESSAGE_INVALID_CALL);
  // A copy: the delegate may eject itself, emptying the member while it runs.
  const lazy::delegate_t<void, metatype<const bool>> routine = self->m_delegate;
  if (routine) routine(timed_out);
}

}  // namespace vexil
