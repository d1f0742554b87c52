#pragma once
// The framework allocator: n objects' worth of bytes from the memory manager,
// given back with the same size. Stateless, so any two are interchangeable.
// Never returns null: exhausted memory, or a request whose byte count
// overflows, throws std::bad_alloc. Types aligned beyond the manager's
// alignment take the global heap.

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
    if (n > max_size()) throw std::bad_alloc();
    if constexpr (over_aligned)
      return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    else
      return static_cast<T*>(memory::manager::allocate(n * sizeof(T)));
  }
  void deallocate(T* pointer, std::size_t n) noexcept {
    if (!pointer) return;
    if constexpr (over_aligned)
      ::operator delete(pointer, n * sizeof(T), std::align_val_t(alignof(T)));
    else
      memory::manager::deallocate(pointer, n * sizeof(T));
  }

  static constexpr std::size_t max_size() noexcept { return std::numeric_limits<std::size_t>::max() / sizeof(T); }

  template <typename U>
  bool operator==(const allocator<U>&) const noexcept {
    return true;
  }

 private:
  static constexpr bool over_aligned = alignof(T) > memory::manager::alignment;
};

}  // namespace vexil
