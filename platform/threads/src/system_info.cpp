/*
 * Reports the machine's node name, raw cpuid leaves and processor facts, using uname, the
 * compiler's cpuid intrinsic and sysconf.
 */
#include "platform/system_info.h"

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>


namespace lumero::platform {

std::wstring computer_name() {
  utsname names{};
  if (uname(&names) != 0) return {};
  std::wstring name;
  // Each byte of the node name becomes one wide character of the same value.
  for (const char* c = names.nodename; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return name;
}

cpuid_registers cpuid(std::uint32_t leaf) noexcept {
  cpuid_registers r{};
  // Always queries sub-leaf 0.
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

unsigned processor_count() noexcept {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed query gives 0.
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

processor_architecture architecture() noexcept {
#if defined(__x86_64__)
  return processor_architecture::amd64;
#elif defined(__i386__)
  return processor_architecture::x86;
#else
  return processor_architecture::other;
#endif
}

}  // namespace lumero::platform
