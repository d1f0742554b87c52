/*
 * Creates pthreads that park in thread_main until resume_thread or cancellation, so the entry
 * never runs before the caller allows it. The handle and the thread share one native_thread record
 * with a count of two. close_thread releases the handle's share, and thread_main releases the
 * thread's share when it ends; whichever comes last deletes the record. The state moves to
 * suspended once the id is published, to running on resume, and to finished when the entry returns
 * or the thread is cancelled. Each change happens under the mutex and is announced on the
 * condition variable.
 */
#include "platform/native_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/last_error.h"

namespace lumero::platform {

enum class thread_state { starting, suspended, running, finished };

// Shared by the handle and the thread; the last of the two frees it.
struct native_thread {
  native_thread(thread_entry e, void* a) : entry(e), argument(a) {}

  void release() noexcept {
    // fetch_sub returns the old count, so 1 means this was the last holder; acq_rel makes the
    // other holder's writes visible before the delete.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  thread_entry entry;
  void* argument;
  pthread_t thread{};
  std::atomic<int> references{2};
  std::mutex mutex;
  std::condition_variable changed;
  thread_state state = thread_state::starting;
  // resumed and cancelled are each set at most once and never both; thread_main waits for either
  // one.
  bool resumed = false;
  bool cancelled = false;
  bool detached = false;
  unsigned id = 0;
  unsigned exit_code = thread_still_active;
  std::string name;
};

namespace {

void* thread_main(void* raw) {
  native_thread* self = static_cast<native_thread*>(raw);
  bool run = false;
  {
    std::unique_lock lock(self->mutex);
    // The id is published before the state leaves starting, which is the change
    // create_suspended_thread waits for.
    self->id = static_cast<unsigned>(gettid());
    self->state = thread_state::suspended;
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return self->resumed || self->cancelled; });
    run = self->resumed;
    if (run) self->state = thread_state::running;
  }
  // The entry runs without the lock, so other calls on the handle keep working while it runs.
  const unsigned code = run ? self->entry(self->argument) : thread_cancelled;
  {
    std::lock_guard lock(self->mutex);
    self->exit_code = code;
    self->state = thread_state::finished;
  }
  self->changed.notify_all();
  self->release();
  return nullptr;
}

thread_local bool t_fail_next_creation = false;

bool valid(thread_handle thread) noexcept {
  if (thread) return true;
  set_last_error(EBADF);
  return false;
}

}  // namespace

void testing::fail_next_thread_creation() noexcept { t_fail_next_creation = true; }

thread_handle create_suspended_thread(thread_entry entry, void* argument, unsigned* id) noexcept {
  if (id) *id = 0;
  if (t_fail_next_creation) {
    t_fail_next_creation = false;
    set_last_error(EAGAIN);
    return nullptr;
  }
  native_thread* thread = new (std::nothrow) native_thread(entry, argument);
  if (!thread) {
    set_last_error(ENOMEM);
    return nullptr;
  }
  // On failure the thread never started and will never release its share, so the record is deleted
  // directly.
  if (const int error = pthread_create(&thread->thread, nullptr, &thread_main, thread); error != 0) {
    delete thread;
    set_last_error(static_cast<unsigned long>(error));
    return nullptr;
  }
  std::unique_lock lock(thread->mutex);
  // Waiting here is what makes the id available when this returns.
  thread->changed.wait(lock, [thread] { return thread->state != thread_state::starting; });
  if (id) *id = thread->id;
  return thread;
}

bool resume_thread(thread_handle thread) noexcept {
  if (!valid(thread)) return false;
  {
    std::lock_guard lock(thread->mutex);
    // A second resume, or a resume after cancel, fails with EINVAL.
    if (thread->resumed || thread->cancelled) {
      set_last_error(EINVAL);
      return false;
    }
    thread->resumed = true;
  }
  thread->changed.notify_all();
  return true;
}

wait_result join_thread(thread_handle thread, unsigned timeout_ms) noexcept {
  if (!valid(thread)) return wait_result::failed;
  std::unique_lock lock(thread->mutex);
  const auto ended = [thread] { return thread->state == thread_state::finished; };
  if (timeout_ms == INFINITE) {
    thread->changed.wait(lock, ended);
    return wait_result::signalled;
  }
  // Waits on the finished state instead of pthread_join, so several threads may wait and the
  // pthread is still joinable for close_thread.
  return thread->changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                                    ended)
             ? wait_result::signalled
             : wait_result::timeout;
}

bool thread_exit_code(thread_handle thread, unsigned* code) noexcept {
  if (!valid(thread) || !code) return false;
  std::lock_guard lock(thread->mutex);
  *code = thread->exit_code;
  return true;
}

bool cancel_thread(thread_handle thread) noexcept {
  if (!valid(thread)) return false;
  {
    std::lock_guard lock(thread->mutex);
    if (thread->resumed || thread->cancelled) {
      set_last_error(EINVAL);
      return false;
    }
    thread->cancelled = true;
  }
  thread->changed.notify_all();
  return true;
}

bool close_thread(thread_handle thread) noexcept {
  if (!valid(thread)) return false;
  bool finished = false;
  {
    std::lock_guard lock(thread->mutex);
    // A thread that was never resumed is cancelled, so its parked thread_main can end instead of
    // waiting forever.
    if (!thread->resumed) thread->cancelled = true;
    finished = thread->state == thread_state::finished;
  }
  thread->changed.notify_all();
  // A finished thread is reaped now; any other is left to end on its own.
  if (finished)
    pthread_join(thread->thread, nullptr);
  else
    pthread_detach(thread->thread);
  // Drops the handle's share; the thread may still hold its own share and free the record later.
  thread->release();
  return true;
}

bool set_thread_name(thread_handle thread, const char* name) noexcept {
  if (!valid(thread)) return false;
  char system_name[thread_system_name_length + 1] = {};
  // Copying into a zeroed buffer one byte longer than the limit keeps the system name terminated
  // even when the given name is long.
  std::strncpy(system_name, name ? name : "", thread_system_name_length);
  std::lock_guard lock(thread->mutex);
  try {
    thread->name = name ? name : "";
  } catch (...) {
    set_last_error(ENOMEM);
    return false;
  }
  // A thread that has ended has no system name left to change.
  if (thread->state == thread_state::finished) return true;
  if (const int error = pthread_setname_np(thread->thread, system_name); error != 0) {
    set_last_error(static_cast<unsigned long>(error));
    return false;
  }
  return true;
}

std::string thread_name(thread_handle thread) {
  // A null handle gives an empty name without setting the last error.
  if (!thread) return {};
  std::lock_guard lock(thread->mutex);
  return thread->name;
}

unsigned current_thread_id() noexcept { return static_cast<unsigned>(gettid()); }

}  // namespace lumero::platform
