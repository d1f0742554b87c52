/*
 * Gives shared and sole ownership through small wrappers around one raw pointer that route every
 * dereference through dereference_check. intrusive_ptr keeps no count of its own: it picks at
 * compile time between ref_counter's add_ref/release and counted's increment/decrement, so the
 * count lives in the object and plain raw pointers can rejoin ownership. scoped_ptr cannot be
 * copied and deletes with plain delete. get_impl hands out the raw pointer for both without
 * changing any count.
 */
#pragma once
// Smart pointers: intrusive_ptr shares an object that carries its own count
// (internals::counted or ref_counter), scoped_ptr is the sole owner of an
// uncounted object. Dereferencing an empty pointer is reported in the checked
// configuration.

#include <type_traits>
#include <utility>

#include "vexil/memory/ref_counter.h"
#include "vexil/runtime/check.h"

namespace vexil {

namespace internals {

// With VEXIL_CHECKS=1 a null pointer is reported and the call still returns, so the dereference
// goes ahead; without it nothing runs, and the void cast keeps the parameter used.
template <typename T>
struct dereference_check {
  static void on_dereference(const T* object) noexcept {
    VEXIL_CHECK(object, VEXIL_MESSAGE_INVALID_PARAMETER);
    (void)object;
  }
};

}  // namespace internals

template <typename T>
class intrusive_ptr {
 public:
  intrusive_ptr() noexcept = default;
  // With add_ref false the pointer takes over the creator's count (a freshly made object).
  explicit intrusive_ptr(T* object, bool add_ref = false) noexcept : m_object(object) {
    if (add_ref && object) acquire(object);
  }
  intrusive_ptr(const intrusive_ptr& other) noexcept : m_object(other.m_object) {
    if (m_object) acquire(m_object);
  }
  ~intrusive_ptr() {
    release(m_object);
    m_object = nullptr;
  }

  // Copy-and-swap: the temporary counts other's object before the old one is released, so
  // self-assignment with a count of 1 goes 2 then back to 1 and never deletes.
  intrusive_ptr& operator=(const intrusive_ptr& other) noexcept {
    intrusive_ptr(other).swap(*this);
    return *this;
  }

  void swap(intrusive_ptr& other) noexcept { std::swap(m_object, other.m_object); }

  // Takes over one count of object, as a freshly made one has.
  void reset(T* object = nullptr) noexcept { intrusive_ptr(object).swap(*this); }

  T* operator->() const noexcept {
    internals::dereference_check<T>::on_dereference(m_object);
    return m_object;
  }
  T& operator*() const noexcept {
    internals::dereference_check<T>::on_dereference(m_object);
    return *m_object;
  }

  explicit operator bool() const noexcept { return m_object != nullptr; }
  bool operator!() const noexcept { return m_object == nullptr; }
  bool operator==(const intrusive_ptr& other) const noexcept { return m_object == other.m_object; }

  template <typename U>
  friend U* get_impl(const intrusive_ptr<U>& pointer) noexcept;

 private:
  // A T not derived from ref_counter must offer increment and decrement, as internals::counted
  // does.
  static void acquire(T* object) noexcept {
    if constexpr (std::is_base_of_v<ref_counter, T>)
      object->add_ref();
    else
      object->increment();
  }
  // A counted object is deleted here as T, with no virtual destructor involved; a ref_counter
  // deletes itself.
  static void release(T* object) noexcept {
    if (!object) return;
    if constexpr (std::is_base_of_v<ref_counter, T>) {
      object->release();
    } else {
      if (object->decrement() == 0) delete object;
    }
  }

  T* m_object = nullptr;
};

template <typename T>
T* get_impl(const intrusive_ptr<T>& pointer) noexcept {
  return pointer.m_object;
}

template <typename T>
class scoped_ptr {
 public:
  scoped_ptr() noexcept = default;
  explicit scoped_ptr(T* object) noexcept : m_object(object) {}
  ~scoped_ptr() {
    delete m_object;
    m_object = nullptr;
  }
  scoped_ptr(const scoped_ptr&) = delete;
  scoped_ptr& operator=(const scoped_ptr&) = delete;

  // The new pointer is stored before the old object is deleted.
  void reset(T* object = nullptr) noexcept {
    T* old = m_object;
    m_object = object;
    delete old;
  }

  T* operator->() const noexcept {
    internals::dereference_check<T>::on_dereference(m_object);
    return m_object;
  }
  T& operator*() const noexcept {
    internals::dereference_check<T>::on_dereference(m_object);
    return *m_object;
  }

  explicit operator bool() const noexcept { return m_object != nullptr; }
  bool operator!() const noexcept { return m_object == nullptr; }

  template <typename U>
  friend U* get_impl(const scoped_ptr<U>& pointer) noexcept;

 private:
  T* m_object = nullptr;
};

template <typename T>
T* get_impl(const scoped_ptr<T>& pointer) noexcept {
  return pointer.m_object;
}

}  // namespace vexil
