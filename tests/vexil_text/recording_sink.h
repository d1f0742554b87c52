#pragma once
// Installs a recording assertion presenter for the scope of a test.

#include <cstddef>

#include "platform/assertion_presenter.h"

namespace vexil_text_test {

class recording_sink {
 public:
  recording_sink() : m_previous(lumero::platform::install_assertion_presenter(&presenter)) {}
  ~recording_sink() { lumero::platform::install_assertion_presenter(m_previous); }
  recording_sink(const recording_sink&) = delete;
  recording_sink& operator=(const recording_sink&) = delete;

  // The reports made so far, in this configuration's terms: none without checks.
  std::size_t reports() const { return presenter.shown().size(); }
  bool mentions(const wchar_t* text) const {
    for (const auto& shown : presenter.shown())
      if (shown.find(text) != shown.npos) return true;
    return false;
  }

  lumero::platform::recording_presenter presenter{lumero::platform::assertion_answer::ignore};

 private:
  lumero::platform::assertion_presenter* m_previous;
};

inline constexpr std::size_t reports_per_check = VEXIL_CHECKS ? 1 : 0;

}  // namespace vexil_text_test
