/*
 * Routes allocation by build. With `VEXIL_MEMORY_POOLED`, sizes up to `pooled_limit` go to the
 * granulator's size-class pool and larger ones go to `malloc` and `free`. Since that split uses
 * the size, `deallocate` must get the same size that `allocate` got. Otherwise every block goes to
 * the platform debug heap, and `dumper` checkpoints that heap when built and dumps what was
 * allocated since if the state differs when it is destroyed.
 */
#include "vexil/memory/manager.h"

#include <cstdlib>
#include <new>

#include "vexil/memory/pools.h"

namespace vexil::memory {

#if VEXIL_MEMORY_POOLED

void* manager::allocate(std::size_t size) {
  if (size > pooled_limit) {
    void* block = std::malloc(size);
    // A failed `malloc` becomes `std::bad_alloc`, matching `operator new`.
    if (!block) throw std::bad_alloc();
    return block;
  }
  return internals::granulator::instance()[size_class(size)].allocate();
}

void manager::deallocate(void* pointer, std::size_t size) noexcept {
  // A null pointer is ignored in both builds' paths.
  if (!pointer) return;
  if (size > pooled_limit) {
    std::free(pointer);
    return;
  }
  // A pointer the class does not hold stays taken; after exit's destruction there is no pool left.
  if (internals::granulator* const table = internals::granulator::find())
    (*table)[size_class(size)].deallocate(pointer);
}

dumper::dumper() noexcept : m_state() {}

dumper::~dumper() {}

#else

void* manager::allocate(std::size_t size) {
  void* block = lumero::platform::debug_heap::allocate(size, __FILE__, __LINE__);
  if (!block) throw std::bad_alloc();
  return block;
}

void manager::deallocate(void* pointer, std::size_t) noexcept { lumero::platform::debug_heap::release(pointer); }

dumper::dumper() noexcept { lumero::platform::debug_heap::checkpoint(m_state); }

dumper::~dumper() {
  lumero::platform::debug_heap::state now;
  lumero::platform::debug_heap::state difference;
  lumero::platform::debug_heap::checkpoint(now);
  if (lumero::platform::debug_heap::difference(difference, m_state, now))
    lumero::platform::debug_heap::dump_since(m_state);
}

#endif

}  // namespace vexil::memory
