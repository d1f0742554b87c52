#pragma once
// The process's symbol library, made on the first call stack built and kept
// until the library is unloaded; every walk holds its lock.

#include "platform/backtrace.h"
#include "vexil/patterns/guard.h"
#include "vexil/patterns/singleton.h"

namespace vexil::debug {

class symbol_manager {
 public:
  using guarded = guard_t<symbol_manager, thread_safe>;
  static guarded& instance();

  bool present() const noexcept { return m_library.present(); }
  bool describe(std::uintptr_t address, lumero::platform::frame_symbols& out) const {
    return m_library.describe(address, out);
  }

 private:
  lumero::platform::symbolizer m_library;
};

}  // namespace vexil::debug
