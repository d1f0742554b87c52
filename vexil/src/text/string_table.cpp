#include "vexil/text/string_table.h"

#include "vexil/containers/range.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/conversions.h"
#include "vexil/text/strings.h"
#include "vexil/text/symbol_traits.h"

namespace vexil {

string_table_t<wchar_t>::~string_table_t() {
  critical_section_guard lock(m_section, true);
  for (auto entries = internals::make_range(*this); !entries.empty(); entries.pop_front()) {
    const index& entry = entries.front();
    // The count allocated, not the kept length: a copy cut at a zero symbol is longer than its view.
    m_symbols.deallocate(const_cast<wchar_t*>(entry.value().data()), m_sizes[entry.position()]);
  }
}

string_table_t<wchar_t>& string_table_t<wchar_t>::instance() {
  return singleton<string_table_t<wchar_t>, cpp_lifetime, thread_safe>::instance();
}

string_table_t<wchar_t>::index string_table_t<wchar_t>::intern(string_ref_t<wchar_t> text) {
  critical_section_guard lock(m_section, true);
  const std::uint32_t found = find(text);
  if (found != npos) return (*this)[found];

  // Room first, so nothing can fail once the copy exists.
  m_sizes.reserve(m_sizes.size() + 1);
  const std::size_t count = text.length() + 1;
  wchar_t* copy = m_symbols.allocate(count);
  symbol_traits<wchar_t>::copy(copy, count, text.data(), text.length());
  try {
    index entry = push_back(string_ref_t<wchar_t>(copy));
    m_sizes.push_back(count);
    return entry;
  } catch (...) {
    m_symbols.deallocate(copy, count);
    throw;
  }
}

string_table_t<wchar_t>::index string_table_t<wchar_t>::intern(string_ref_t<char> text) {
  wstring wide;
  ansi_to_wide(wide, text);
  return intern(string_ref_t<wchar_t>(wide));
}

}  // namespace vexil
