#pragma once
// The framework's memory manager: every framework string, container and
// object derived from memory::object takes its storage here and gives it
// back with the size it asked for. Two configurations, chosen at build time:
//   debug heap (VEXIL_MEMORY_POOLED=0): every block comes from the tracking
//     debug heap, tagged with the manager's place, so leaks can be listed;
//   pooled (VEXIL_MEMORY_POOLED=1): requests of at most 64 bytes are served
//     by eight pools of 8- to 64-byte slots, larger ones by malloc.

#include <cstddef>

#include "platform/debug_heap.h"

#ifndef VEXIL_MEMORY_POOLED
#error "VEXIL_MEMORY_POOLED must be defined by the build (0: debug heap, 1: pooled)"
#endif

namespace vexil::memory {

class manager {
 public:
  // Storage of at least size bytes. Aligned to `alignment` bytes (pooled: to
  // 16 as well when size is a multiple of 16). Throws std::bad_alloc when
  // memory is exhausted; a pooled request made after the pools were destroyed
  // throws the dead-reference error.
  static void* allocate(std::size_t size);
  // The size must be the one given to allocate. A null pointer does nothing;
  // a pointer that the chosen pool does not hold is left alone.
  static void deallocate(void* pointer, std::size_t size) noexcept;

#if VEXIL_MEMORY_POOLED
  static constexpr std::size_t alignment = 8;
  // Requests above this go to the general heap.
  static constexpr std::size_t pooled_limit = 64;
  // The pool of a request of at most pooled_limit bytes: 0 for 0 to 8 bytes, ..., 7 for 57 to 64.
  static constexpr std::size_t size_class(std::size_t size) noexcept { return size ? (size - 1) >> 3 : 0; }
#else
  static constexpr std::size_t alignment = alignof(std::max_align_t);
#endif
};

// A leak report around a scope: checkpoints the debug heap when made and, when
// destroyed, lists every block allocated since then and still in use. Does
// nothing in the pooled configuration, which has no debug heap.
class dumper {
 public:
  dumper() noexcept;
  ~dumper();
  dumper(const dumper&) = delete;
  dumper& operator=(const dumper&) = delete;

 private:
  lumero::platform::debug_heap::state m_state;
};

}  // namespace vexil::memory
