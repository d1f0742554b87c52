#pragma once
// Search-and-replace over narrow strings and the escaping built on it.

#include <string>

#include "vexil/text/string_ref.h"

namespace vexil {

// Replaces every occurrence of what by with, searching on after each inserted
// text (so a replacement that contains what is never replaced again). Nothing
// happens when what is empty or equals with. Both texts must be terminated.
void replace_all(std::string& text, string_ref_t<char> what, string_ref_t<char> with);
void replace_all(std::string& text, const std::string& what, const std::string& with);
std::string replace_all_copy(const std::string& text, const std::string& what, const std::string& with);

// A copy without the spaces (0x20).
std::string remove_spaces(const std::string& text);

// Doubles every apostrophe.
void escape_apostrophes(std::string& text);
std::string escape_apostrophes_copy(const std::string& text);

// & < > " ' as XML entities, and back.
void xml_escape(std::string& text);
std::string xml_escape_copy(const std::string& text);
void xml_unescape(std::string& text);

// Backslashes and double quotes escaped with a backslash.
void c_escape(std::string& text);

// Prefixes every line (a line ends after LF, or after LF CR) with count copies of symbol.
void indent(std::string& text, int count, char symbol);

namespace lit {
// A wide view over a wide text literal, its length counted up to the first terminator.
template <std::size_t N>
string_ref_t<wchar_t> literal(const wchar_t (&text)[N]) noexcept {
  return string_ref_t<wchar_t>(text);
}
}  // namespace lit

}  // namespace vexil
