#pragma once
// Framework threads. thread_t owns one thread that runs one delegate: it is
// created suspended, started with resume, waited for with join and found
// again from inside with current. vexil::thread names its thread, attaches a
// completion context and starts it at once.
//
// A thread is never killed: destroying a thread_t whose thread never ran
// cancels it (exit code 0xFFFFFFFF, the work never runs); destroying one whose
// thread still runs lets it finish on its own, with the work and context it
// reads kept alive until then. Owners that need the work done join first.

#include <string>

#include "platform/native_thread.h"
#include "vexil/lazy/delegate.h"
#include "vexil/memory/object.h"
#include "vexil/memory/ref_counter.h"
#include "vexil/memory/smart.h"
#include "vexil/threads/trigger.h"

namespace vexil::internals {

class thread_t : public memory::object {
 public:
  // Set once the work attached to it has finished; stays set.
  class context : public counted, public memory::object {
   public:
    context() : m_trigger(true) { m_trigger.off(); }
    bool notify() { return m_trigger.on(); }
    // True once notified (0 only tests, INFINITE waits without limit).
    bool wait(const unsigned int timeout) { return m_trigger.wait(timeout); }

   private:
    trigger_t m_trigger;
  };
  using context_ptr = intrusive_ptr<context>;

  static constexpr unsigned int INFINITE = trigger_t::INFINITE;

  // The thread is created suspended; an unbound work is reported and the thread still made.
  explicit thread_t(const lazy::delegate_t<void>& work);
  ~thread_t();
  thread_t(const thread_t&) = delete;
  thread_t& operator=(const thread_t&) = delete;

  bool resume();
  // True once the thread has ended. From the thread itself: reported, false at once.
  bool join(const unsigned int timeout);
  // A null or empty name gives "::vexil::thread"; the system shows its first 15 bytes.
  void set_name(const char* name);
  // The whole name last given.
  std::string name() const;
  // Replaces the context signalled when the thread's routine ends; call before resume.
  void set_context(context_ptr context);
  unsigned int id() const noexcept { return m_id; }

  // The thread_t whose routine runs on the calling thread; null elsewhere.
  static thread_t* current() noexcept;

 private:
  struct shared;
  static unsigned routine(void* argument);

  shared* m_shared;
  lumero::platform::thread_handle m_thread;
  unsigned int m_id;
};

}  // namespace vexil::internals

namespace vexil {

// A named thread that runs its work at once, with a completion context.
class thread : public internals::thread_t {
 public:
  thread(const lazy::delegate_t<void>& work, const char* name);
};

}  // namespace vexil
