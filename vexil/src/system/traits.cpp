/*
 * Builds process-wide snapshots of the computer name, the processor and the network, each created
 * on first request by a singleton and handed out by system_traits as a reference. The processor
 * snapshot takes the processor count and architecture from platform queries. CPUID supplies the
 * rest: leaf 0 gives the vendor and the highest basic leaf, leaf 1 the version fields and feature
 * bits, and the extended leaves further features and the brand text. The network snapshot holds
 * only value-initialised fields.
 */
#include "vexil/system/traits.h"

#include <cstring>

#include "platform/system_info.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/strings.h"

namespace vexil {

namespace internals {

struct computer_info {
  computer_info() {
    const std::wstring found = lumero::platform::computer_name();
    name.assign(found.begin(), found.end());
  }
  wstring name;
};

struct cpu_info : cpu_traits {
  cpu_info() : cpu_traits{} {
    using lumero::platform::cpuid;
    physical = lumero::platform::processor_count();
    switch (lumero::platform::architecture()) {
      case lumero::platform::processor_architecture::x86: architecture = arch_x86; break;
      case lumero::platform::processor_architecture::amd64: architecture = arch_amd64; break;
      case lumero::platform::processor_architecture::ia64: architecture = arch_ia64; break;
      default: architecture = arch_other; break;
    }
    const auto leaf0 = cpuid(0);
    // CPUID leaf 0 holds the twelve vendor characters in EBX, EDX, ECX order. Any bytes past them
    // stay zero from the value-initialisation of cpu_traits.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    // Leaf 1 is read only when leaf 0 reports at least one basic leaf beyond itself.
    if (static_cast<std::int32_t>(leaf0.eax) > 0) {
      const auto leaf1 = cpuid(1);
      // Example: EAX 0x000906EA gives stepping 0xA, model 0xE, family 6, type 0 and extended model
      // 9.
      stepping = leaf1.eax & 0xF;
      model = (leaf1.eax >> 4) & 0xF;
      family = (leaf1.eax >> 8) & 0xF;
      type = (leaf1.eax >> 12) & 0x3;
      extended_model = (leaf1.eax >> 16) & 0xF;
      extended_family = (leaf1.eax >> 20) & 0xFF;
      brand_index = leaf1.ebx & 0xFF;
      // EBX bits 16-23 give the logical count and bits 24-31 the APIC id.
      logical = (leaf1.ebx >> 16) & 0xFF;
      apic_id = (leaf1.ebx >> 24) & 0xFF;
      if (leaf1.edx & (1u << 23)) features |= cpu_mmx;
      if (leaf1.edx & (1u << 25)) features |= cpu_sse;
      if (leaf1.edx & (1u << 26)) features |= cpu_sse2;
      if (leaf1.ecx & (1u << 0)) features |= cpu_sse3;
      if (leaf1.ecx & (1u << 9)) features |= cpu_ssse3;
      if (leaf1.ecx & (1u << 19)) features |= cpu_sse41;
      if (leaf1.ecx & (1u << 20)) features |= cpu_sse42;
    }
    if (cpuid(0x80000000u).eax > 0x80000000u) {
      const auto extended = cpuid(0x80000001u);
      if (extended.edx & (1u << 22)) features |= cpu_mmx_ext;
      if (extended.edx & (1u << 31)) features |= cpu_3dnow;
      if (extended.edx & (1u << 30)) features |= cpu_3dnow_ext;
      if (extended.edx & (1u << 27)) features |= cpu_rdtscp;
      if (extended.ecx & (1u << 6)) features |= cpu_sse4a;
      for (std::uint32_t i = 0; i < 3; ++i) {
        const auto part = cpuid(0x80000002u + i);
        // Each of the three leaves adds sixteen bytes at offset 16 * i, filling 48 bytes of brand.
        std::memcpy(brand + 16 * i, &part, 16);
      }
    }
  }
};

struct network_info : network_traits {
  network_info() : network_traits{} {}
};

}  // namespace internals

string_ref_t<wchar_t> system_traits::computer_name() {
  const wstring& name = singleton<internals::computer_info>::instance().name;
  // The view points into the singleton's string, so it stays valid only as long as that singleton
  // lives.
  return string_ref_t<wchar_t>(name.data(), static_cast<unsigned>(name.size()));
}

const cpu_traits& system_traits::cpu() { return singleton<internals::cpu_info>::instance(); }

const network_traits& system_traits::network() { return singleton<internals::network_info>::instance(); }

}  // namespace vexil
