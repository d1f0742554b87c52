#pragma once
// Search-and-replace and the escaping of narrow strings built on it.

#include <string>

#include "vexil/format/literal.h"  // lit::literal, the view over a check's call text
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil {

// Replaces every occurrence of what by with, searching on after each inserted
// text (so a replacement that contains what is never replaced again). Nothing
// happens when what is empty or equals with. Both texts must be terminated.
void replace_all(std::string& text, string_ref_t<char> what, string_ref_t<char> with);
void replace_all(std::string& text, const std::string& what, const std::string& with);
// The same on a framework wide string; the texts are taken whole, as their views give them.
void replace_all(wstring& text, string_ref_t<wchar_t> what, string_ref_t<wchar_t> with);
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


}  // namespace vexil
