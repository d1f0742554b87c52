#include "vexil/threads/pool.h"

#include "vexil/patterns/singleton.h"

namespace vexil::internals {

namespace {

class global_thread_pool : public thread_pool {
 protected:
  global_thread_pool() : thread_pool(true) {}
};

// The process-wide pool's holder: it keeps the pool's first reference and
// hands the pool over at exit to the last task still running in it.
struct global_holder {
  global_holder() : pool(new global_pool_t()) {}
  ~global_holder() {
    thread_pool* held = pool;
    pool = nullptr;
    if (held->decrement() == 0) delete held;
  }
  struct global_pool_t : global_thread_pool {};
  thread_pool* pool;
};

void dispose_entries(slist<thread_pool::entry>& idle) {
  while (thread_pool::entry* worker = idle.pop_front()) delete worker;
}

// Takes the calling thread's own entry out of the list: a worker that drops
// the last reference to its pool must not be joined by the pool's end.
void orphan_own_entry(slist<thread_pool::entry>& idle) {
  const unsigned int self = lumero::platform::current_thread_id();
  slist<thread_pool::entry> others;
  while (thread_pool::entry* worker = idle.pop_front()) {
    if (worker->worker().id() == self)
      worker->orphan();
    else
      others.push_front(*worker);
  }
  while (thread_pool::entry* worker = others.pop_front()) idle.push_front(*worker);
}

}  // namespace

thread_pool::pointer thread_pool::instance() {
  return pointer(singleton<global_holder, cpp_lifetime, thread_unsafe>::instance().pool, true);
}

bool thread_pool::task::wait(const unsigned int timeout) const { return m_context ? m_context->wait(timeout) : false; }

thread_pool::~thread_pool() {
  auto idle = access(m_idle);
  orphan_own_entry(*idle);
  if (m_global) {
    dispose_entries(*idle);
    return;
  }
  // Workers that end are joined on the process-wide pool, never on one of their own.
  if (idle->empty()) return;
  slist<entry>* list = &*idle;
  thread_pool::instance()
      ->run(lazy::delegate_t<void>(binder<void (*)(slist<entry>&), metatype<reference<slist<entry>>>>(
                &dispose_entries, reference<slist<entry>>(*list))),
            "::vexil::thread_pool::cleanup")
      .wait(thread_t::INFINITE);
}

thread_pool::task thread_pool::run(const lazy::delegate_t<void>& work, const char* name) {
  entry* worker = acquire();
  if (!worker) return task();
  return worker->start(pointer(this, true), work, name);
}

unsigned int thread_pool::idle_count() {
  auto idle = access(m_idle);
  unsigned int count = 0;
  for (slist_node* node = idle->next; node; node = node->next) ++count;
  return count;
}

thread_pool::entry* thread_pool::acquire() {
  {
    auto idle = access(m_idle);
    if (entry* worker = idle->pop_front()) return worker;
  }
  entry* worker = new entry();
  // A worker whose thread never starts would leave its task's wait hanging.
  if (worker->ready()) return worker;
  delete worker;
  return nullptr;
}

void thread_pool::release(entry* worker) { access(m_idle)->push_front(*worker); }

thread_pool::entry::entry()
    : m_worker(lazy::delegate_t<void>(bind(&entry::dispatch, this))), m_trigger(true) {
  m_worker.set_name("::vexil::thread_pool");
  m_ready = m_worker.resume();
}

thread_pool::entry::~entry() {
  if (m_orphaned || !m_ready) return;  // deleted by its own thread, which is leaving; or it never ran
  m_delegate = lazy::delegate_t<void>();
  m_trigger.on();
  m_worker.join(thread_t::INFINITE);
}

thread_pool::task thread_pool::entry::start(const pointer& pool, const lazy::delegate_t<void>& work,
                                            const char* name) {
  m_pool = pool;
  m_delegate = work;
  m_context = thread_t::context_ptr(new thread_t::context());
  m_worker.set_name(name);
  task handle(m_context);
  m_trigger.on();
  return handle;
}

void thread_pool::entry::dispatch() {
  for (;;) {
    m_trigger.wait(thread_t::INFINITE);
    if (!m_delegate) return;
    m_worker.set_context(m_context);
    m_trigger.off();
    {
      struct completion_guard {
        thread_t::context_ptr context;
        ~completion_guard() {
          if (context) context->notify();
        }
      } validator{m_context};
      m_delegate();
      m_delegate = lazy::delegate_t<void>();
      m_worker.set_name("::vexil::thread_pool");
      pointer pool = m_pool;
      m_pool = pointer();
      pool->release(this);
    }
    // The pool went with the last reference, which was this thread's.
    if (m_orphaned) {
      delete this;
      return;
    }
  }
}

}  // namespace vexil::internals
