#pragma once
// A closed range of values [begin, end], ordered so that ranges that overlap
// or touch are equivalent: a map keyed by disjoint ranges finds the range
// that holds a point by looking up the point range [p, p].

#include <cstdint>
#include <utility>

namespace vexil {

template <typename T>
class interval {
 public:
  // Swapped when given the wrong way round, so begin never exceeds end.
  interval(T begin, T end) noexcept : m_begin(begin), m_end(end) {
    if (m_begin > m_end) std::swap(m_begin, m_end);
  }
  // The point range of an address.
  explicit interval(const void* point) noexcept
      : m_begin(reinterpret_cast<std::uintptr_t>(point)), m_end(m_begin) {}

  T begin() const noexcept { return m_begin; }
  T end() const noexcept { return m_end; }

  // Strictly before: the whole of this range lies below the other.
  bool operator<(const interval& other) const noexcept { return m_end < other.m_begin; }

 private:
  T m_begin;
  T m_end;
};

}  // namespace vexil
