#pragma once
// Threads that are created suspended: the entry runs only after resume_thread.
// A thread that is never resumed never runs its entry; closing its handle
// cancels it with exit code thread_cancelled. Nothing ever kills a running
// thread: closing the handle of one detaches it, and the state it shares with
// its handle lives until both are done. Every failing call sets the last error.

#include <string>

#include "platform/event.h"

namespace lumero::platform {

struct native_thread;
using thread_handle = native_thread*;
using thread_entry = unsigned (*)(void* argument);

// Exit code of a thread that has not ended yet (running or still suspended).
inline constexpr unsigned thread_still_active = 259;
// Exit code of a thread cancelled before it was ever resumed.
inline constexpr unsigned thread_cancelled = 0xFFFFFFFFu;
// The system keeps this many bytes of a thread's name.
inline constexpr unsigned thread_system_name_length = 15;

// A suspended thread; its id is known when this returns. Null when it cannot be made.
thread_handle create_suspended_thread(thread_entry entry, void* argument, unsigned* id) noexcept;
// Lets a suspended thread run its entry; false for a thread already resumed or ended.
bool resume_thread(thread_handle thread) noexcept;
// signalled once the thread has ended (its entry returned or it was cancelled).
wait_result join_thread(thread_handle thread, unsigned timeout_ms) noexcept;
// The entry's result once the thread ended, thread_still_active before.
bool thread_exit_code(thread_handle thread, unsigned* code) noexcept;
// Ends a thread that was never resumed: its entry never runs. False for a running or ended thread.
bool cancel_thread(thread_handle thread) noexcept;
// Gives the handle up: cancels a never-resumed thread, detaches a running one.
bool close_thread(thread_handle thread) noexcept;

// Names the thread: the whole name is kept, the system gets its first 15 bytes.
bool set_thread_name(thread_handle thread, const char* name) noexcept;
// The whole name last given; empty before any.
std::string thread_name(thread_handle thread);

// The calling thread's id (the system's thread id).
unsigned current_thread_id() noexcept;

namespace testing {
// Makes the next create_suspended_thread on this thread fail, so callers' failure paths can be exercised.
void fail_next_thread_creation() noexcept;
}  // namespace testing

}  // namespace lumero::platform
