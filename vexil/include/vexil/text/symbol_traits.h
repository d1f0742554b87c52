#pragma once
// Bounded copies of symbols into fixed buffers.

#include <cstddef>

#include "vexil/runtime/check.h"

namespace vexil {

// copy: up to count symbols, stopping at a terminator in the source, always
// terminated. When the copied symbols and the terminator do not fit in size
// symbols the destination is left empty. A count above size is reported.
template <typename C>
struct symbol_traits {
  static void copy(C* destination, std::size_t size, const C* source, std::size_t count) noexcept {
    VEXIL_CHECK(size >= count, VEXIL_MESSAGE_OUT_OF_BOUNDS);
    if (!destination || size == 0) return;
    std::size_t copied = 0;
    while (copied < count && source && source[copied] != C()) ++copied;
    if (copied >= size) {
      destination[0] = C();
      return;
    }
    for (std::size_t i = 0; i < copied; ++i) destination[i] = source[i];
    destination[copied] = C();
  }
};

namespace internals {

// copy: exactly count symbols, terminators included, then a terminator. The
// destination must hold count + 1 symbols; when it does not (size <= count)
// nothing is copied and the destination is left empty. A count above size is reported.
template <typename C>
struct symbol_traits {
  static void copy(C* destination, std::size_t size, const C* source, std::size_t count) noexcept {
    VEXIL_CHECK(size >= count, VEXIL_MESSAGE_OUT_OF_BOUNDS);
    if (!destination || size == 0) return;
    if (size <= count) {
      destination[0] = C();
      return;
    }
    for (std::size_t i = 0; i < count; ++i) destination[i] = source[i];
    destination[count] = C();
  }
};

}  // namespace internals

}  // namespace vexil
