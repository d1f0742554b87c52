#pragma once
// Wait registrations: a waiter thread watches one event and calls back each
// time it is signalled (timed_out false) or the timeout passes without a
// signal (timed_out true). Once unregister_wait returns, no callback of the
// registration runs any more; called from the callback itself it does not
// wait for that call to return.

#include "platform/event.h"

namespace lumero::platform {

struct wait_registration;
using wait_handle = wait_registration*;
using wait_callback = void (*)(void* context, bool timed_out);

// Flag: call back at most once.
inline constexpr unsigned wait_execute_only_once = 0x8;

// Null (last error set) for a null event or when the waiter cannot start.
wait_handle register_wait(event_handle event, wait_callback callback, void* context, unsigned timeout_ms,
                          unsigned flags) noexcept;
bool unregister_wait(wait_handle handle) noexcept;

}  // namespace lumero::platform
