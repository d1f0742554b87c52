#pragma once
// The framework's memory manager: every framework string and container takes
// its storage here. For now both configurations use the global heap.

#include <cstddef>

namespace vexil::memory {

class manager {
 public:
  // Throws std::bad_alloc when memory is exhausted.
  static void* allocate(std::size_t size);
  // The size is the one given to allocate; a null pointer does nothing.
  static void deallocate(void* pointer, std::size_t size) noexcept;
};

}  // namespace vexil::memory
