/*
 * Builds a call-stack context from two real addresses inside this program, so layer tests can
 * render frames that resolve to functions and source files.
 */
#include "fixtures.h"

namespace vexil_log_test {

namespace {
// noinline keeps both functions as separate bodies with their own addresses, which two_frames
// takes.
__attribute__((noinline)) int inner(int value) { return value * 3 + 1; }
__attribute__((noinline)) int outer(int value) { return inner(value) + 2; }
}  // namespace

vexil::debug::context two_frames() {
  vexil::debug::context state{};
  state.flags = vexil::debug::context::full;
  state.count = 2;
  // Four bytes past each entry point is an address inside that function rather than its first
  // byte; frame 0 is inner, the innermost.
  state.frames[0] = reinterpret_cast<std::uintptr_t>(&inner) + 4;
  state.frames[1] = reinterpret_cast<std::uintptr_t>(&outer) + 4;
  return state;
}

}  // namespace vexil_log_test
