#pragma once
// A recording assertion presenter for the scope of a test, with the questions
// the text tests ask of it.

#include <cstddef>

#include "scoped_presenter.h"

namespace vexil_text_test {

class recording_sink : public lumero::test::scoped_presenter {
 public:
  // The reports made so far, in this configuration's terms: none without checks.
  std::size_t reports() const { return presenter.shown().size(); }
  bool mentions(const wchar_t* text) const {
    for (const auto& shown : presenter.shown())
      if (shown.find(text) != shown.npos) return true;
    return false;
  }
};

inline constexpr std::size_t reports_per_check = lumero::test::check_reports;

}  // namespace vexil_text_test
