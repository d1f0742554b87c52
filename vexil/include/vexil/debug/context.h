#pragma once
// A captured processor state: the return addresses of the stack at the point
// of capture, innermost first. capture gives the routine that takes it; a
// caller zeroes a context, sets its flags and calls the routine.
//
// The whole stack is taken; max_frames is only a safety bound against a
// runaway walk, far beyond any stack this code runs. A capture must not
// allocate (it runs inside the fault handler), hence the fixed room.

#include <cstdint>

namespace vexil::debug {

struct context {
  static constexpr unsigned int max_frames = 1024;
  // The flags the capturing code sets (the full-context flags).
  static constexpr std::uint32_t full = 0x10007;

  using capture_routine = void (*)(context* state);
  // Never null here: the capture routine always exists.
  static capture_routine capture() noexcept;

  std::uint32_t flags;
  std::uint32_t count;
  std::uintptr_t frames[max_frames];
};

}  // namespace vexil::debug
