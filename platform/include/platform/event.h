#pragma once
// Signalling events: latched, manual or automatic reset, unnamed, created
// non-signalled. A manual-reset event stays signalled, releasing every waiter,
// until reset; an automatic-reset event is consumed by the one wait it ends.
// Every failing call sets the thread's last error (platform/last_error.h).

namespace lumero::platform {

// Wait without limit.
inline constexpr unsigned INFINITE = 0xFFFFFFFFu;

struct event;
using event_handle = event*;

enum class wait_result { signalled, timeout, failed };

// Null when the event cannot be made.
event_handle create_event(bool manual) noexcept;
// False for a null handle.
bool close_event(event_handle handle) noexcept;
bool set_event(event_handle handle) noexcept;
bool reset_event(event_handle handle) noexcept;
// Waits on the steady clock; 0 only tests, INFINITE waits without limit.
wait_result wait_event(event_handle handle, unsigned timeout_ms) noexcept;

namespace testing {
// Makes the next create_event on this thread fail, so callers' failure paths can be exercised.
void fail_next_event_creation() noexcept;
}  // namespace testing

}  // namespace lumero::platform
