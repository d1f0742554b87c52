#pragma once
// Threading policies of singletons and guarded objects: thread_safe locks a
// critical section (a recursive mutex), thread_unsafe locks nothing.

#include "platform/critical_section.h"

namespace vexil {

using critical_section = lumero::platform::critical_section;

// Scoped lock of a critical section. With wait false it tries once and holds
// the section only when that succeeded; it leaves only what it holds.
class critical_section_guard {
 public:
  critical_section_guard(critical_section& section, bool wait) : m_section(&section) {
    if (wait) {
      section.enter();
      m_held = true;
    } else {
      m_held = section.try_enter();
    }
  }
  ~critical_section_guard() {
    if (m_held) m_section->leave();
  }
  critical_section_guard(const critical_section_guard&) = delete;
  critical_section_guard& operator=(const critical_section_guard&) = delete;

  bool held() const noexcept { return m_held; }

 private:
  critical_section* m_section;
  bool m_held = false;
};

struct thread_safe {
  using mutex_t = critical_section;
  using lock_t = critical_section_guard;
};

struct thread_unsafe {
  struct mutex_t {};
  struct lock_t {
    lock_t(mutex_t&, bool) noexcept {}
  };
};

}  // namespace vexil
