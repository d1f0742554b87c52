#pragma once
// The process-wide table of interned wide texts: each distinct text is stored
// once, in storage the table owns, and named by its position from then on.
// Entries are views of zero-terminated copies; a copy is kept up to its first
// zero symbol. The table only grows and frees its copies when destroyed at
// exit. Interning is serialised by the table's lock.

#include <cstddef>
#include <vector>

#include "vexil/containers/index_table.h"
#include "vexil/memory/allocator.h"
#include "vexil/text/string_ref.h"

namespace vexil {

template <typename C>
class string_table_t;

template <>
class string_table_t<wchar_t> : public index_table<string_ref_t<wchar_t>> {
 public:
  string_table_t() = default;
  ~string_table_t();

  // The one table of the library, made on first use.
  static string_table_t& instance();

  // The handle of the entry equal to text (same length and symbols), added when there is none.
  index intern(string_ref_t<wchar_t> text);
  // The same for a narrow text, widened from the ANSI code page first.
  index intern(string_ref_t<char> text);

 private:
  allocator<wchar_t> m_symbols;
  // Symbols allocated for each entry, given back with the same count.
  std::vector<std::size_t, allocator<std::size_t>> m_sizes;
};

}  // namespace vexil
