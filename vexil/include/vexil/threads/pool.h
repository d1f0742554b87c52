#pragma once
// A pool of worker threads kept for reuse. run hands a task to the most
// recently idle worker, or to a new one when none is idle, and returns a
// handle to wait for the task's end; a worker is back in the idle list before
// its task's handle reports the end. No limit on workers; none retires while
// its pool lives. The process-wide pool exists from the framework's start and
// starts no thread until a task arrives.

#include "vexil/containers/slist.h"
#include "vexil/lazy/delegate.h"
#include "vexil/memory/ref_counter.h"
#include "vexil/memory/smart.h"
#include "vexil/patterns/guard.h"
#include "vexil/threads/thread.h"
#include "vexil/threads/trigger.h"

namespace vexil::internals {

class thread_pool : public counted, public memory::object {
 public:
  class entry;
  using pointer = intrusive_ptr<thread_pool>;

  // The end of one task; may be waited on from any thread, any number of times.
  class task {
   public:
    task() = default;
    explicit task(thread_t::context_ptr context) : m_context(context) {}
    // False for an empty handle; true once the task has ended.
    bool wait(const unsigned int timeout) const;

   private:
    thread_t::context_ptr m_context;
  };

  // The process-wide pool, with a reference for the caller.
  static pointer instance();

  // A pool of its own; its idle workers are disposed of on the process-wide pool.
  thread_pool() : thread_pool(false) {}
  ~thread_pool();

  // A null or empty name gives "::vexil::thread". When no worker thread can
  // be started the work does not run and the task is empty (its wait is false).
  task run(const lazy::delegate_t<void>& work, const char* name);

  // Idle workers now (for inspection).
  unsigned int idle_count();

 protected:
  explicit thread_pool(bool global) : m_global(global) {}

 private:
  friend class entry;
  entry* acquire();
  void release(entry* worker);

  guard_t<slist<entry>, thread_safe> m_idle;
  bool m_global;
};

class thread_pool::entry : public slist_base_hook<entry> {
 public:
  entry();
  ~entry();
  // False when the worker's thread could not be started.
  bool ready() const noexcept { return m_ready; }
  task start(const pointer& pool, const lazy::delegate_t<void>& work, const char* name);
  const thread_t& worker() const noexcept { return m_worker; }
  // For an entry whose pool goes while its own thread still runs in it: the
  // thread deletes the entry itself when it leaves the task.
  void orphan() noexcept { m_orphaned = true; }

 private:
  void dispatch();

  pointer m_pool;
  thread_t m_worker;
  thread_t::context_ptr m_context;
  trigger_t m_trigger;
  lazy::delegate_t<void> m_delegate;
  bool m_ready = false;
  bool m_orphaned = false;
};

}  // namespace vexil::internals
