#pragma once
// Critical sections: recursive mutexes; the owning thread may enter again and
// must leave once per entry.

#include <mutex>

namespace lumero::platform {

class critical_section {
 public:
  critical_section() = default;
  critical_section(const critical_section&) = delete;
  critical_section& operator=(const critical_section&) = delete;

  void enter() { m_mutex.lock(); }
  // Does not block: true when the section is now held by this thread.
  bool try_enter() noexcept { return m_mutex.try_lock(); }
  void leave() noexcept { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace lumero::platform
