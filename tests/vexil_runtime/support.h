#pragma once
// Helpers of the runtime tests: a scoped recording assertion presenter, a
// binder over any callable, and the system's name of a thread.

#include <fstream>
#include <string>
#include <utility>

#include "platform/assertion_presenter.h"
#include "vexil/lazy/delegate.h"

namespace vexrt_test {

class scoped_presenter {
 public:
  scoped_presenter() : m_previous(lumero::platform::install_assertion_presenter(&presenter)) {}
  ~scoped_presenter() { lumero::platform::install_assertion_presenter(m_previous); }
  lumero::platform::recording_presenter presenter;

 private:
  lumero::platform::assertion_presenter* m_previous;
};

inline constexpr std::size_t check_reports = VEXIL_CHECKS ? 1 : 0;

// A delegate over a lambda.
template <typename F>
vexil::lazy::delegate_t<void> work(F function) {
  return vexil::lazy::delegate_t<void>(std::move(function));
}

// What the system shows as the name of thread id.
inline std::string system_thread_name(unsigned id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace vexrt_test
