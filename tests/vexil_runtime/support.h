#pragma once
// Helpers of the runtime tests: a scoped recording assertion presenter, a
// binder over any callable, and the system's name of a thread.

#include <fstream>
#include <string>
#include <utility>

#include "scoped_presenter.h"
#include "vexil/lazy/delegate.h"

namespace vexrt_test {

using lumero::test::check_reports;
using lumero::test::scoped_presenter;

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
