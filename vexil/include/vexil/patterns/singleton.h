#pragma once
// Process-wide services: one object of T made on first use, destroyed through
// the exit list in reverse order of completed creation; any use after that
// throws the dead-reference error. Each instantiation's state lives once per
// library (hidden visibility keeps the copies of two libraries apart).

#include <atomic>
#include <cstdlib>
#include <new>

#include "vexil/runtime/check.h"
#include "vexil/threads/policies.h"

namespace vexil {

// Lifetime policy: destruction at exit, use after it is an error.
struct cpp_lifetime {
  static void schedule_destruction(void (*destroy)());
  [[noreturn]] static void dead_refference();
};

template <typename T, typename L = cpp_lifetime, typename P = thread_safe>
class singleton : public T {
 public:
  // Creates the object on first use; afterwards one atomic load, no lock.
  static T& instance() {
    singleton* object = s_instance.load(std::memory_order_acquire);
    if (!object) object = create();
    return *object;
  }

  // The object when it exists: null before its creation and after its
  // destruction. Never creates it and never reports.
  static T* find() noexcept { return s_instance.load(std::memory_order_acquire); }

 private:
  singleton() = default;
  ~singleton() = default;

  static singleton* create() {
    typename P::lock_t lock(mutex(), true);
    if (singleton* object = s_instance.load(std::memory_order_acquire)) return object;
    if (s_destroyed.load(std::memory_order_acquire)) {
      L::dead_refference();
      s_destroyed.store(false, std::memory_order_release);
    }
    singleton* object = new singleton();
    s_instance.store(object, std::memory_order_release);
    L::schedule_destruction(&destroy);
    return object;
  }

  static void destroy() {
    VEXIL_CHECK_TEXT(!s_destroyed.load(std::memory_order_acquire), L"!m_destroyed", VEXIL_MESSAGE_DESTROYED_OBJECT);
    delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
    s_destroyed.store(true, std::memory_order_release);
  }

  // Built on first use, so it exists before any creation whatever the order of
  // static initialisation, and never destroyed, so a use during exit still
  // finds it. It lives in the library's own static storage: nothing is left
  // behind on the heap when the library is unloaded.
  static typename P::mutex_t& mutex() {
    alignas(typename P::mutex_t) static unsigned char s_storage[sizeof(typename P::mutex_t)];
    static typename P::mutex_t* const s_mutex = ::new (static_cast<void*>(s_storage)) typename P::mutex_t;
    return *s_mutex;
  }

  static inline std::atomic<singleton*> s_instance{nullptr};
  static inline std::atomic<bool> s_destroyed{false};

  template <typename>
  friend struct singleton_testing;
};

}  // namespace vexil
