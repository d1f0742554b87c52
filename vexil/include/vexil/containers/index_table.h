#pragma once
// An append-only table of values addressed by position, and its handle
// `index` {table, position}. Positions never change and entries are never
// removed. The table guards itself with a lock, so handles may be read
// while other threads append.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "vexil/memory/allocator.h"
#include "vexil/runtime/check.h"
#include "vexil/threads/policies.h"

namespace vexil {

template <typename V, typename Container = std::vector<V, allocator<V>>, typename Equal = std::equal_to<V>>
class index_table {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  // A handle on one entry; (null, npos) names none and is also the end of a walk.
  // Walks as a forward iterator whose element is the handle itself.
  class index {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = index;
    using difference_type = std::ptrdiff_t;
    using pointer = const index*;
    using reference = const index&;

    index() noexcept = default;
    index(const index_table* table, std::uint32_t position) noexcept : m_table(table), m_position(position) {}

    bool is_valid() const { return m_table && m_position < m_table->size(); }

    // A copy of the entry; an invalid handle is reported and gives an empty value.
    V value() const {
      const bool valid = is_valid();
      VEXIL_CHECK_TEXT(valid, L"is_valid()", VEXIL_MESSAGE_INVALID_CALL);
      return valid ? m_table->at(m_position) : V();
    }

    const index_table* table() const noexcept { return m_table; }
    std::uint32_t position() const noexcept { return m_position; }

    // The next position; past the last entry the handle becomes the end (npos), which stays.
    index& operator++() {
      if (m_position != npos && ++m_position >= m_table->size()) m_position = npos;
      return *this;
    }
    const index& operator*() const noexcept { return *this; }
    bool operator==(const index& other) const noexcept = default;

   private:
    const index_table* m_table = nullptr;
    std::uint32_t m_position = npos;
  };
  using iterator = index;
  using const_iterator = index;

  index_table() = default;
  index_table(const index_table&) = delete;
  index_table& operator=(const index_table&) = delete;

  // The first position whose entry equals value, npos for none.
  std::uint32_t find(const V& value) const {
    critical_section_guard lock(m_section, true);
    for (std::size_t position = 0; position < m_table.size(); ++position)
      if (m_equal(m_table[position], value)) return static_cast<std::uint32_t>(position);
    return npos;
  }

  // The handle of a position; one not below the size is reported, and its handle is not valid.
  index operator[](std::uint32_t position) const {
    VEXIL_CHECK_TEXT(position < size(), L"index < m_table.size()", VEXIL_MESSAGE_OUT_OF_BOUNDS);
    return index(this, position);
  }

  index push_back(const V& value) {
    critical_section_guard lock(m_section, true);
    m_table.push_back(value);
    return index(this, static_cast<std::uint32_t>(m_table.size() - 1));
  }

  std::uint32_t size() const {
    critical_section_guard lock(m_section, true);
    return static_cast<std::uint32_t>(m_table.size());
  }

  // A walk over every entry: the handles of positions 0 to size - 1.
  index begin() const { return index(this, size() ? 0 : npos); }
  index end() const { return index(this, npos); }

 protected:
  V at(std::uint32_t position) const {
    critical_section_guard lock(m_section, true);
    return m_table[position];
  }

  mutable critical_section m_section;

 private:
  Container m_table;
  Equal m_equal;
};

}  // namespace vexil
