#pragma once
// vexil::string_t: a small handle {table, position} on a text interned once
// for the whole library in the string table. Equal texts, narrow or wide,
// share one entry, so their handles are equal. An empty text gives the
// empty handle (null, -1) and never creates the table; assigning an empty
// text keeps the previous one. Copying and destroying touch no shared state.

#include "vexil/memory/object.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/string_table.h"

namespace vexil {

class string_t : public memory::object {
 public:
  using index = string_table_t<wchar_t>::index;

  string_t() noexcept = default;
  string_t(string_ref_t<char> text);
  string_t(string_ref_t<wchar_t> text);

  const string_t& operator=(string_ref_t<char> text);
  const string_t& operator=(string_ref_t<wchar_t> text);

  bool empty() const noexcept { return m_handle.table() == nullptr; }
  // The interned text; an empty view for the empty handle.
  string_ref_t<wchar_t> value() const;
  const index& handle() const noexcept { return m_handle; }

  // The same entry, or both empty.
  bool operator==(const string_t& other) const noexcept { return m_handle == other.m_handle; }

 private:
  index m_handle;
};

}  // namespace vexil
