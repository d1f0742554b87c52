#pragma once
// A call stack: the frames of a processor context, innermost first. Stacks are
// not captured yet, so every stack is empty.

#include <cstddef>

namespace vexil::debug {

struct context;

class callstack {
 public:
  callstack() noexcept = default;
  // Fills the frames from a processor context; a null context leaves the stack empty.
  void build(const context* context) noexcept { (void)context; }
  bool empty() const noexcept { return true; }
  std::size_t size() const noexcept { return 0; }
};

}  // namespace vexil::debug
