#pragma once
// Last chances before the process dies. Components hold filters: an
// exceptions::filter runs its function when a processor fault reaches no
// handler, an abnormal::filter runs its binder when the run-time terminates.
// A filter is registered for exactly its own lifetime; the most recently made
// filter runs first. After a fault every exception handler runs, then every
// abnormal-termination handler, then the process ends with code 1 at once,
// without the exit hooks (they would run inside the signal handler). After a
// terminate the process exits with code 1 through its exit hooks.
//
// The faults are process-wide: the first library copy whose exception manager
// is made keeps them, a later copy's manager installs nothing. The terminate
// handler is process-wide too and is armed per thread: on the thread that
// made the abnormal-termination manager and on framework threads while they
// run their work. On any other thread terminate ends the process the
// run-time's way.

#include <deque>
#include <exception>

#include "platform/fault_signals.h"
#include "vexil/debug/context.h"
#include "vexil/memory/object.h"
#include "vexil/memory/smart.h"
#include "vexil/patterns/guard.h"
#include "vexil/patterns/singleton.h"

namespace vexil {

namespace exceptions {

// What a fault handler is told: the fault, and the stack at the fault that
// begins with the faulting instruction when the processor state tells it.
struct exception_pointers {
  const lumero::platform::fault_record* record;
  const debug::context* context;
};

class handler : public memory::object {
 public:
  virtual ~handler() = default;
  virtual void invoke(exception_pointers& pointers) = 0;
};

class manager {
 public:
  static manager& instance();

  void add(handler* entry);
  void remove(handler* entry);
  // True when this copy's filter receives the faults.
  bool installed() const noexcept { return m_installed; }
  // True on a thread whose fault is being handled: the handlers of both
  // managers then run inside the signal handler and should only do what is
  // safe there (write, fsync, try-lock).
  static bool handling_fault() noexcept;

  [[noreturn]] static void top_level_filter(const lumero::platform::fault_record& record);

 protected:
  manager();
  ~manager();

 private:
  guard_t<std::deque<handler*>, thread_safe> m_handlers;
  bool m_installed;
};

class filter {
 public:
  template <typename F>
  class handler final : public exceptions::handler {
   public:
    explicit handler(F function) : m_function(function) {}
    void invoke(exception_pointers& pointers) override { m_function(pointers); }

   private:
    F m_function;
  };

  // function: a plain function taking exception_pointers&.
  template <typename F>
  explicit filter(F function) : m_handler(new handler<F>(function)) {
    inject();
  }
  ~filter();
  filter(const filter&) = delete;
  filter& operator=(const filter&) = delete;

 private:
  void inject();
  scoped_ptr<exceptions::handler> m_handler;
};

}  // namespace exceptions

namespace abnormal {

class handler : public memory::object {
 public:
  virtual ~handler() = default;
  virtual void invoke() = 0;
};

class manager {
 public:
  static manager& instance();

  void add(handler* entry);
  void remove(handler* entry);

  // Runs every handler, then exits with code 1; on a thread that is not
  // armed, ends the process as the run-time would have.
  [[noreturn]] static void on_terminate();
  // Arms and disarms the calling thread.
  static void enter_thread() noexcept;
  static void leave_thread() noexcept;

 protected:
  manager();
  ~manager();

 private:
  guard_t<std::deque<handler*>, thread_safe> m_handlers;
  std::terminate_handler m_previous;
};

class filter {
 public:
  template <typename F>
  class handler final : public abnormal::handler {
   public:
    explicit handler(const F& binder) : m_binder(binder) {}
    void invoke() override { m_binder(); }

   private:
    F m_binder;
  };

  // binder: a callable without arguments (a vexil binder), copied.
  template <typename F>
  explicit filter(const F& binder) : m_handler(new handler<F>(binder)) {
    inject();
  }
  ~filter();
  filter(const filter&) = delete;
  filter& operator=(const filter&) = delete;

 private:
  void inject();
  scoped_ptr<abnormal::handler> m_handler;
};

}  // namespace abnormal

}  // namespace vexil
