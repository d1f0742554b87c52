#pragma once
// An object paired with a lock: the object is reached only through an
// accessor, which holds the lock for as long as it lives.

#include <utility>

#include "vexil/threads/policies.h"

namespace vexil {

template <typename T, typename P>
class guard_t {
 public:
  class accessor {
   public:
    explicit accessor(guard_t& guard) : m_guard(&guard), m_lock(guard.m_mutex, true) {}
    T* operator->() const noexcept { return &m_guard->m_value; }
    T& operator*() const noexcept { return m_guard->m_value; }

   private:
    guard_t* m_guard;
    typename P::lock_t m_lock;
  };

  template <typename... Args>
  explicit guard_t(Args&&... args) : m_value(std::forward<Args>(args)...) {}
  guard_t(const guard_t&) = delete;
  guard_t& operator=(const guard_t&) = delete;

 private:
  T m_value;
  typename P::mutex_t m_mutex;
};

// Locks the guard for the rest of the full expression: access(guard)->operation().
template <typename T, typename P>
typename guard_t<T, P>::accessor access(guard_t<T, P>& guard) {
  return typename guard_t<T, P>::accessor(guard);
}

}  // namespace vexil
