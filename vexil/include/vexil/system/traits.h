#pragma once
// What the framework knows of the machine: its name, its processor and its
// network stack, each found once per library on first use and kept until the
// library is unloaded; and moving the calling thread between the processors
// the process may use.

#include <cstdint>

#include "vexil/text/string_ref.h"

namespace vexil {

struct cpu_traits {
  enum architecture_t : std::uint32_t { arch_other = 0, arch_x86 = 1, arch_amd64 = 2, arch_ia64 = 3 };
  enum feature_t : std::uint32_t {
    cpu_mmx = 0x1,
    cpu_mmx_ext = 0x2,
    cpu_3dnow = 0x4,
    cpu_3dnow_ext = 0x8,
    cpu_rdtscp = 0x10,
    cpu_sse = 0x20,
    cpu_sse2 = 0x40,
    cpu_sse3 = 0x80,
    cpu_ssse3 = 0x100,
    cpu_sse41 = 0x200,
    cpu_sse42 = 0x400,
    cpu_sse4a = 0x800,
  };

  char vendor[32];
  char brand[64];
  std::uint32_t brand_index;
  std::uint32_t stepping;
  std::uint32_t model;
  std::uint32_t extended_model;
  std::uint32_t family;
  std::uint32_t extended_family;
  std::uint32_t type;
  std::uint32_t physical;  // processors the system has online
  std::uint32_t logical;   // logical-processor ids per package, as the processor reports them
  std::uint32_t apic_id;
  std::uint32_t features;
  std::uint32_t architecture;
};

struct network_traits {
  char description[260];
  char system_status[130];
  std::uint32_t high_version;
  bool valid;
};

class system_traits {
 public:
  // The same view on every call; valid while the library stays loaded.
  static string_ref_t<wchar_t> computer_name();
  static const cpu_traits& cpu();
  // There is no separate socket library to start here: the record stays zero, valid false.
  static const network_traits& network();
};

// A core is a mask with one bit set, the bit of a processor; 0 means none.
class thread_affinity {
 public:
  // Restricts the calling thread to the processors of mask; false (reported) when that fails.
  static bool change(const unsigned int mask);
  // The lowest processor the process may use; 0 when the mask cannot be read.
  static unsigned int first_core();
  // The next processor of the process after core, wrapping to the lowest; 0 when the mask cannot be read.
  static unsigned int next_core(const unsigned int core);
};

namespace internals {
// The lowest processor of mask; 0 for an empty mask.
unsigned int lowest_core(unsigned int mask) noexcept;
// next_core over a given process mask.
unsigned int next_core(unsigned int mask, unsigned int core) noexcept;
// Worker threads a completion port starts when asked for 0: two per processor the process may use.
unsigned int default_port_workers() noexcept;
}  // namespace internals

}  // namespace vexil
