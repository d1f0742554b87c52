#pragma once
// Non-owning views of narrow and wide text, passed by value through every
// framework interface that takes text. A view owns nothing; the text must
// outlive it. A view does not promise a terminator after its length.

#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include "vexil/runtime/check.h"

namespace vexil {

namespace internals {
inline std::size_t bounded_length(const char* text, std::size_t limit) { return ::strnlen(text, limit); }
inline std::size_t bounded_length(const wchar_t* text, std::size_t limit) { return ::wcsnlen(text, limit); }
}  // namespace internals

template <typename C>
class string_ref_t {
 public:
  using symbol_type = C;

  string_ref_t() noexcept = default;

  // A null or empty text gives an empty view.
  string_ref_t(const C* string) noexcept : m_data(string) {
    if (string && *string) m_length = std::char_traits<C>::length(string);
  }

  // At most limit symbols, stopping at a terminator; also cuts a part out of a longer text.
  string_ref_t(const C* string, std::size_t limit) noexcept : m_data(string) {
    VEXIL_CHECK(!limit || string, VEXIL_MESSAGE_INVALID_PARAMETER);
    if (string && limit && *string) m_length = internals::bounded_length(string, limit);
  }

  template <typename Traits, typename Alloc>
  string_ref_t(const std::basic_string<C, Traits, Alloc>& string) noexcept
      : m_data(string.c_str()), m_length(string.size()) {}

  const C* data() const noexcept { return m_data; }
  std::size_t length() const noexcept { return m_length; }
  bool empty() const noexcept { return m_length == 0; }

  // An index at or beyond the length is reported; the terminator-free view then
  // yields a zero symbol rather than reading outside the text.
  const C& operator[](std::size_t index) const noexcept {
    VEXIL_CHECK(index < length(), VEXIL_MESSAGE_OUT_OF_BOUNDS);
    static const C nothing = C();
    return index < m_length ? m_data[index] : nothing;
  }

  template <typename String = std::basic_string<C>>
  String str() const {
    return empty() ? String() : String(m_data, m_length);
  }

  // Views of different length are ordered by length, the result being the
  // length difference; equal lengths compare the symbols.
  int compare(const string_ref_t& other) const noexcept {
    if (m_data && other.m_data && m_data != other.m_data && m_length == other.m_length) {
      for (std::size_t i = 0; i < m_length; ++i) {
        if (m_data[i] != other.m_data[i]) return std::char_traits<C>::lt(m_data[i], other.m_data[i]) ? -1 : 1;
        if (m_data[i] == C()) return 0;
      }
      return 0;
    }
    // The length difference, held within int so that the order never flips.
    const long long difference = static_cast<long long>(m_length) - static_cast<long long>(other.m_length);
    if (difference > INT_MAX) return INT_MAX;
    if (difference < INT_MIN) return INT_MIN;
    return static_cast<int>(difference);
  }

  bool operator==(const string_ref_t& other) const noexcept { return compare(other) == 0; }

 private:
  const C* m_data = nullptr;
  std::size_t m_length = 0;
};

using string_ref = string_ref_t<char>;
using wstring_ref = string_ref_t<wchar_t>;

}  // namespace vexil
