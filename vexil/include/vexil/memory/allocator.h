#pragma once
// The framework allocator: n objects' worth of bytes from the memory manager,
// given back with the same size. Stateless, so any two are interchangeable.

#include <cstddef>
#include <limits>
#include <new>

#include "vexil/memory/manager.h"

namespace vexil {

template <typename T>
class allocator {
 public:
  using value_type = T;

  allocator() noexcept = default;
  template <typename U>
  allocator(const allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(memory::manager::allocate(n * sizeof(T)));
  }
  void deallocate(T* pointer, std::size_t n) noexcept {
    if (pointer) memory::manager::deallocate(pointer, n * sizeof(T));
  }

  template <typename U>
  bool operator==(const allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vexil
