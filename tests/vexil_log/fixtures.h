#pragma once
// A fixed clock and machine for the layers, records made at a known place,
// and call stacks of two functions of this test program.

#include <cstring>
#include <string>

#include "vexil/debug/callstack.h"
#include "vexil/log/environment.h"
#include "vexil/log/records.h"

namespace vexil_log_test {

// 5 March 2012, 14:07:09 on host "build<&>host", a processor with some features.
class fixed_environment final : public vexil::log::environment {
 public:
  fixed_environment() {
    std::memset(&m_cpu, 0, sizeof m_cpu);
    std::strcpy(m_cpu.vendor, "Genuine<Vendor>");
    std::strcpy(m_cpu.brand, "Brand & \"Model\"");
    m_cpu.brand_index = 7;
    m_cpu.logical = 16;
    m_cpu.physical = 8;
    m_cpu.architecture = vexil::cpu_traits::arch_amd64;
    m_cpu.features = vexil::cpu_traits::cpu_mmx | vexil::cpu_traits::cpu_mmx_ext | vexil::cpu_traits::cpu_sse2 |
                     vexil::cpu_traits::cpu_sse4a;
    m_previous = install(this);
  }
  ~fixed_environment() override { install(m_previous); }

  vexil::log::local_time now() const override { return {2012, 3, 5, 14, 7, 9}; }
  vexil::string_ref_t<wchar_t> computer_name() const override { return vexil::string_ref_t<wchar_t>(L"build<&>host"); }
  const vexil::cpu_traits& cpu() const override { return m_cpu; }

  vexil::cpu_traits m_cpu;

 private:
  const vexil::log::environment* m_previous;
};

inline vexil::log::location place() { return vexil::log::location(L"C:\\src\\trigger.h", L"f(const bool)", 45); }

inline std::wstring str(const vexil::wstring& text) { return std::wstring(text.begin(), text.end()); }
inline std::wstring decimal(unsigned long long value) { return std::to_wstring(value); }

// A context whose stack holds two places in this program, innermost first.
vexil::debug::context two_frames();

}  // namespace vexil_log_test
