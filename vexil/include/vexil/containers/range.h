#pragma once
// A forward range over a container: test empty, read front, advance with
// pop_front. Reading or advancing an empty range is reported in the checked
// configuration. A range is valid while its container is not modified.

#include <iterator>
#include <type_traits>

#include "vexil/runtime/check.h"

namespace vexil::internals {

template <typename C>
struct range_traits {
  using position = std::conditional_t<std::is_const_v<C>, typename C::const_iterator, typename C::iterator>;
  using reference = typename std::iterator_traits<position>::reference;
};

template <typename C>
struct range_storage {
  typename range_traits<C>::position current;
  typename range_traits<C>::position end;
};

template <typename C, typename Traits = range_traits<C>, typename Storage = range_storage<C>>
class forward_range {
 public:
  explicit forward_range(C& container) : m_storage{std::begin(container), std::end(container)} {}

  bool empty() const { return m_storage.current == m_storage.end; }

  // An empty range must not be read: the element returned is then not one of the container's.
  typename Traits::reference front() const {
    VEXIL_CHECK(!empty(), VEXIL_MESSAGE_INVALID_RANGE);
    return *m_storage.current;
  }

  forward_range& pop_front() {
    VEXIL_CHECK(!empty(), VEXIL_MESSAGE_INVALID_RANGE);
    if (!empty()) ++m_storage.current;
    return *this;
  }

 private:
  Storage m_storage;
};

template <typename C>
forward_range<C> make_range(C& container) {
  return forward_range<C>(container);
}

}  // namespace vexil::internals
