#pragma once
// An allocator that owns nothing: made, copied and destroyed for free, and
// its deallocate gives nothing back. Containers over it are views of storage
// that belongs to someone else; it cannot allocate.

#include <cstddef>

namespace vexil {

template <typename T>
class fake_allocator {
 public:
  using value_type = T;

  fake_allocator() noexcept = default;
  template <typename U>
  fake_allocator(const fake_allocator<U>&) noexcept {}

  void deallocate(T*, std::size_t) noexcept {}

  template <typename U>
  bool operator==(const fake_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vexil
