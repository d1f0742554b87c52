#pragma once
// Numeric literals: an unsigned value rendered as digits of a radix inside the
// literal object itself, right-aligned and zero-filled on the left to a width,
// never cut.

#include <cstddef>

#include "vexil/runtime/check.h"

namespace vexil {

// A fixed array of N elements.
template <typename T, std::size_t N>
struct block {
  T elements[N];

  T* begin() noexcept { return elements; }
  T* end() noexcept { return elements + N; }
  const T* begin() const noexcept { return elements; }
  const T* end() const noexcept { return elements + N; }
  static constexpr std::size_t size() noexcept { return N; }

  using iterator = T*;
  using const_iterator = const T*;
};

namespace lit {

namespace internals {

template <typename C>
struct numeric_literas;

template <>
struct numeric_literas<char> {
  static constexpr char literas[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The digit for index; an index of 36 or more is reported and gives '0'.
  static char litera(std::size_t index) noexcept {
    VEXIL_CHECK_TEXT(index < sizeof literas - 1, L"index < sizeof(*__countof_helper(literas)) - 1",
                     VEXIL_MESSAGE_OUT_OF_BOUNDS);
    return index < sizeof literas - 1 ? literas[index] : '0';
  }
};

template <>
struct numeric_literas<wchar_t> {
  static constexpr wchar_t literas[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static wchar_t litera(std::size_t index) noexcept {
    constexpr std::size_t count = sizeof literas / sizeof literas[0] - 1;
    VEXIL_CHECK_TEXT(index < count, L"index < sizeof(*__countof_helper(literas)) - 1", VEXIL_MESSAGE_OUT_OF_BOUNDS);
    return index < count ? literas[index] : L'0';
  }
};

// Buffer symbols for a value type: room for its digits in radix 2 is not needed, only radix 10 and 16.
template <typename T>
constexpr std::size_t literal_buffer = sizeof(T) >= 4   ? 16
                                       : sizeof(T) == 2 ? 12
                                                        : 8;

}  // namespace internals

template <typename T, typename C, unsigned R>
class integer_t {
 public:
  static constexpr std::size_t buffer_size = internals::literal_buffer<T>;
  // Digits the literal can hold; a larger width is held to it.
  static constexpr std::size_t capacity = buffer_size - 1;

  explicit integer_t(T value, unsigned width = 0) noexcept : m_value(value) {
    C* const last = m_buffer + capacity;
    C* p = last;
    *p = C();
    T rest = value;
    while (rest != 0 && p > m_buffer) {
      *--p = internals::numeric_literas<C>::litera(static_cast<std::size_t>(rest % R));
      rest = static_cast<T>(rest / R);
    }
    if (p == last) *--p = C('0');
    while (static_cast<std::size_t>(last - p) < width && p > m_buffer) *--p = C('0');
    m_first = p;
  }
  ~integer_t() { m_first = nullptr; }
  // The text points into the literal itself, so a literal is never copied.
  integer_t(const integer_t&) = delete;
  integer_t& operator=(const integer_t&) = delete;

  const C* data() const noexcept { return m_first; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(m_buffer + capacity - m_first); }
  T value() const noexcept { return m_value; }

 private:
  C m_buffer[buffer_size];
  const C* m_first = nullptr;
  T m_value;
};

}  // namespace lit

}  // namespace vexil
