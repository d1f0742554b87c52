/*
 * Walks the processors of the process affinity mask as single-bit masks and sets the calling
 * thread's affinity. Failures of platform calls are reported through VEXIL_PLATFORM_CHECK, and the
 * walk then returns 0.
 */
#include <cstdint>

#include "platform/affinity.h"
#include "vexil/log/check_channels.h"
#include "vexil/system/traits.h"

namespace vexil {

namespace internals {

// In two's complement, ~mask + 1 is -mask, so the AND keeps only the lowest set bit: 0b1100 gives
// 0b0100, and an empty mask gives 0.
unsigned int lowest_core(unsigned int mask) noexcept { return mask & (~mask + 1u); }

// Moves up to the next bit in mask and wraps past the highest. With mask 0b1011, core 0b0010 gives
// 0b1000, and core 0b1000 gives 0b0001.
unsigned int next_core(unsigned int mask, unsigned int core) noexcept {
  unsigned int next = core << 1;
  if (next == 0) return lowest_core(mask);
  while (!(next & mask) && next < mask) next <<= 1;
  // Past the highest processor (or shifted out): back to the lowest.
  if (next == 0 || next > mask) return lowest_core(mask);
  return next;
}

unsigned int default_port_workers() noexcept { return 2 * lumero::platform::usable_processors(); }

namespace {
// The process's processors; false (reported) when they cannot be read.
bool current(std::uint32_t& mask) {
  if (lumero::platform::process_affinity_mask(&mask)) return true;
  // A zeroed mask makes the callers' lowest_core yield 0.
  mask = 0;
  return !VEXIL_PLATFORM_CHECK("::GetProcessAffinityMask(::GetCurrentProcess(), &mask, &affinity)");
}
}  // namespace

}  // namespace internals

bool thread_affinity::change(const unsigned int mask) {
  if (lumero::platform::set_thread_affinity_mask(mask)) return true;
  return !VEXIL_PLATFORM_CHECK("0 != ::SetThreadAffinityMask(::GetCurrentThread(), static_cast< ::DWORD_PTR>(mask))");
}

unsigned int thread_affinity::first_core() {
  std::uint32_t mask = 0;
  if (!internals::current(mask)) return 0;
  return internals::lowest_core(mask);
}

unsigned int thread_affinity::next_core(const unsigned int core) {
  std::uint32_t mask = 0;
  if (!internals::current(mask)) return 0;
  return internals::next_core(mask, core);
}

}  // namespace vexil
