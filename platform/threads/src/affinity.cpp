/*
 * Reads and sets processor affinity through the Linux scheduler calls, packing the first 32
 * processors into a bit mask.
 */
#include "platform/affinity.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "platform/last_error.h"

namespace lumero::platform {

bool process_affinity_mask(std::uint32_t* mask) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    set_last_error(static_cast<unsigned long>(errno));
    return false;
  }
  std::uint32_t bits = 0;
  // Processors numbered 32 and above are left out of the mask.
  for (unsigned cpu = 0; cpu < 32; ++cpu)
    if (CPU_ISSET(cpu, &set)) bits |= std::uint32_t{1} << cpu;
  *mask = bits;
  return true;
}

bool set_thread_affinity_mask(std::uint32_t mask) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned cpu = 0; cpu < 32; ++cpu)
    if (mask & (std::uint32_t{1} << cpu)) CPU_SET(cpu, &set);
  // An all-zero mask gives an empty set, which the call rejects with its own error code.
  if (const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set); error != 0) {
    set_last_error(static_cast<unsigned long>(error));
    return false;
  }
  return true;
}

unsigned usable_processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  // Counts every allowed processor, not only the first 32; a failed query counts as one.
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace lumero::platform
