/*
 * string_t keeps a handle into the process-wide wide string table. Constructing or assigning from
 * non-empty text interns that text, with narrow text converted there through the ANSI code page,
 * so equal texts share one table entry.
 */
#include "vexil/text/interned_string.h"

namespace vexil {

string_t::string_t(string_ref_t<char> text) {
  if (!text.empty()) m_handle = string_table_t<wchar_t>::instance().intern(text);
}

string_t::string_t(string_ref_t<wchar_t> text) {
  if (!text.empty()) m_handle = string_table_t<wchar_t>::instance().intern(text);
}

// Empty text leaves the handle as it was, so assigning an empty string keeps the previous value.
const string_t& string_t::operator=(string_ref_t<char> text) {
  if (!text.empty()) m_handle = string_table_t<wchar_t>::instance().intern(text);
  return *this;
}

const string_t& string_t::operator=(string_ref_t<wchar_t> text) {
  if (!text.empty()) m_handle = string_table_t<wchar_t>::instance().intern(text);
  return *this;
}

// An empty string_t gives an empty view without touching its handle.
string_ref_t<wchar_t> string_t::value() const { return empty() ? string_ref_t<wchar_t>() : m_handle.value(); }

}  // namespace vexil
