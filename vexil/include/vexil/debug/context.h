#pragma once
// A captured processor state: the return addresses of the stack at the point
// of capture, innermost first. capture gives the routine that takes it; a
// caller zeroes a context, sets its flags and calls the routine.

#include <cstdint>

namespace vexil::debug {

struct context {
  static constexpr unsigned int max_frames = 62;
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
