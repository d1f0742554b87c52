#pragma once
// The empty root of the framework's classes: no data, no virtual operations.
// Its objects live in the framework's memory (a pool slot for a small object
// in the pooled configuration) and go back there with the size they were made
// with. Types aligned beyond the manager's alignment take the global heap.

#include <cstddef>
#include <new>

#include "vexil/memory/manager.h"

namespace vexil::memory {

class object {
 public:
  object() noexcept = default;
  ~object() = default;

  static void* operator new(std::size_t size) { return manager::allocate(size); }
  static void operator delete(void* pointer, std::size_t size) noexcept { manager::deallocate(pointer, size); }

  static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
  static void operator delete(void* pointer, std::size_t size, std::align_val_t alignment) noexcept {
    ::operator delete(pointer, size, alignment);
  }

  // Construction in place stays available to derived classes.
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}
};

}  // namespace vexil::memory
