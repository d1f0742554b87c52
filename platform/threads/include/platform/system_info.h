#pragma once
// What the system tells about the machine: its name and its processor.

#include <cstdint>
#include <string>

namespace lumero::platform {

// The machine's network name; empty when the system gives none.
std::wstring computer_name();

// The four registers of one processor-identification leaf.
struct cpuid_registers {
  std::uint32_t eax, ebx, ecx, edx;
};
cpuid_registers cpuid(std::uint32_t leaf) noexcept;

enum class processor_architecture { other, x86, amd64, ia64 };

// Processors the system has online, and the architecture it runs on.
unsigned processor_count() noexcept;
processor_architecture architecture() noexcept;

}  // namespace lumero::platform
