#include "vexil/memory/manager.h"

#include <new>

namespace vexil::memory {

void* manager::allocate(std::size_t size) { return ::operator new(size); }

void manager::deallocate(void* pointer, std::size_t size) noexcept {
  if (pointer) ::operator delete(pointer, size);
}

}  // namespace vexil::memory
