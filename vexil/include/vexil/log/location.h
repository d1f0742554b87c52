#pragma once
// Where a log record was made: source file, function signature, line, and the
// process and thread that made it.

#include <cstdint>

#include "vexil/memory/object.h"
#include "vexil/text/string_ref.h"

namespace vexil::log {

class location : public memory::object {
 public:
  // Views over the two texts, which must outlive the location; a null text gives an empty view.
  location(const wchar_t* file, const wchar_t* function, int line) noexcept;

  const string_ref_t<wchar_t>& file() const noexcept { return m_file; }
  const string_ref_t<wchar_t>& function() const noexcept { return m_function; }
  int line() const noexcept { return m_line; }
  std::uint32_t process() const noexcept { return m_process; }
  std::uint32_t thread() const noexcept { return m_thread; }

 private:
  void initialize() noexcept;

  string_ref_t<wchar_t> m_file;
  string_ref_t<wchar_t> m_function;
  int m_line;
  std::uint32_t m_process = 0;
  std::uint32_t m_thread = 0;
};

namespace internals {
// A wide copy of a narrow literal (a source path or a function signature) that
// lives until the process ends; the same text always gives the same copy.
const wchar_t* wide_literal(const char* text) noexcept;
}  // namespace internals

}  // namespace vexil::log

// The location of the code that uses it.
#define VEXIL_LOCATION()                                                  \
  ::vexil::log::location(::vexil::log::internals::wide_literal(__FILE__), \
                         ::vexil::log::internals::wide_literal(__PRETTY_FUNCTION__), __LINE__)
