#pragma once
// Processor masks: bit n stands for processor n (the first 32 processors).
// Every failing call sets the last error.

#include <cstdint>

namespace lumero::platform {

// The processors the process may run on.
bool process_affinity_mask(std::uint32_t* mask) noexcept;
// Restricts the calling thread to the processors of mask; fails for an empty mask.
bool set_thread_affinity_mask(std::uint32_t mask) noexcept;
// How many processors the process may run on (at least 1).
unsigned usable_processors() noexcept;

}  // namespace lumero::platform
