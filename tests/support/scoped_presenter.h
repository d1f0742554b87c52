#pragma once
// Installs a recording assertion presenter for the scope of a test, so failed
// framework checks are counted instead of shown.

#include <cstddef>

#include "platform/assertion_presenter.h"

namespace lumero::test {

class scoped_presenter {
 public:
  explicit scoped_presenter(platform::assertion_answer answer = platform::assertion_answer::ignore)
      : presenter(answer), m_previous(platform::install_assertion_presenter(&presenter)) {}
  ~scoped_presenter() { platform::install_assertion_presenter(m_previous); }
  scoped_presenter(const scoped_presenter&) = delete;
  scoped_presenter& operator=(const scoped_presenter&) = delete;

  platform::recording_presenter presenter;

 private:
  platform::assertion_presenter* m_previous;
};

// How many reports a failed framework check makes in this configuration.
inline constexpr std::size_t check_reports = VEXIL_CHECKS ? 1 : 0;

}  // namespace lumero::test
