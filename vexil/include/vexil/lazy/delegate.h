#pragma once
// Lazy delegates: copyable callables whose target, a function with some
// arguments bound in advance, is a counted object shared by every copy and
// deleted with the last one. Delegates take no or one call-time argument.

#include <functional>
#include <type_traits>
#include <utility>

#include "vexil/memory/object.h"
#include "vexil/memory/ref_counter.h"
#include "vexil/memory/smart.h"

namespace vexil {

namespace internals {
// Ends every type list.
struct null_type {};
}  // namespace internals

// A type list of at most one element: metatype<A> or internals::null_type.
template <typename A, typename Rest = internals::null_type>
struct metatype {
  using head = A;
  using tail = Rest;
};

// A bound argument that stands for a T&.
template <typename T>
class reference {
 public:
  explicit reference(T& object) noexcept : m_object(&object) {}
  T& get() const noexcept { return *m_object; }

 private:
  T* m_object;
};

namespace internals {
template <typename T>
T&& unwrap(T&& value) noexcept {
  return std::forward<T>(value);
}
template <typename T>
T& unwrap(const reference<T>& value) noexcept {
  return value.get();
}
template <typename T>
T& unwrap(reference<T>& value) noexcept {
  return value.get();
}
}  // namespace internals

// A function (plain or member) with the bound arguments of M; for a member
// function the bound argument is the object pointer.
template <typename F, typename M = internals::null_type>
class binder;

template <typename F>
class binder<F, internals::null_type> : public memory::object {
 public:
  explicit binder(F function) : m_function(function) {}
  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    return std::invoke(m_function, std::forward<Args>(args)...);
  }

 private:
  F m_function;
};

template <typename F, typename B>
class binder<F, metatype<B, internals::null_type>> : public memory::object {
 public:
  binder(F function, B bound) : m_function(function), m_bound(std::move(bound)) {}
  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    return std::invoke(m_function, internals::unwrap(m_bound), std::forward<Args>(args)...);
  }

 private:
  F m_function;
  mutable B m_bound;
};

// A member function bound to its object.
template <typename F, typename T>
binder<F, metatype<T*>> bind(F function, T* object) {
  return binder<F, metatype<T*>>(function, object);
}

namespace lazy {

// The abstract call target of delegate_t<R, M>.
template <typename R, typename M>
class trampoline;

template <typename R>
class trampoline<R, internals::null_type> : public ref_counter {
 public:
  virtual R invoke() = 0;
};

template <typename R, typename A>
class trampoline<R, metatype<A, internals::null_type>> : public ref_counter {
 public:
  virtual R invoke(A argument) = 0;
};

template <typename R, typename B, typename M>
class trampoline_impl;

template <typename R, typename B>
class trampoline_impl<R, B, internals::null_type> final : public trampoline<R, internals::null_type> {
 public:
  explicit trampoline_impl(const B& binder) : m_binder(binder) {}
  R invoke() override { return m_binder(); }

 private:
  B m_binder;
};

template <typename R, typename B, typename A>
class trampoline_impl<R, B, metatype<A, internals::null_type>> final
    : public trampoline<R, metatype<A, internals::null_type>> {
 public:
  explicit trampoline_impl(const B& binder) : m_binder(binder) {}
  R invoke(A argument) override { return m_binder(std::forward<A>(argument)); }

 private:
  B m_binder;
};

template <typename R, typename M = internals::null_type>
class delegate_t : public memory::object {
 public:
  delegate_t() noexcept = default;

  template <typename B, typename = std::enable_if_t<!std::is_same_v<std::decay_t<B>, delegate_t>>>
  delegate_t(const B& binder) : m_target(new trampoline_impl<R, B, M>(binder)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(m_target); }
  bool operator!() const noexcept { return !m_target; }
  // True when both share one target; separately bound delegates differ.
  bool operator==(const delegate_t& other) const noexcept { return m_target == other.m_target; }

  template <typename... Args>
  R operator()(Args&&... args) const {
    return m_target->invoke(std::forward<Args>(args)...);
  }

 private:
  intrusive_ptr<trampoline<R, M>> m_target;
};

}  // namespace lazy

}  // namespace vexil
