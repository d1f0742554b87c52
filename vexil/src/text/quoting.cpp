/*
 * Provides replace-all for narrow and wide strings and builds on it the copying forms, space
 * removal, apostrophe doubling, XML escaping and unescaping, C-style quoting and line indentation.
 * Each escape runs single replacements in an order chosen so that text inserted by one step is not
 * rewritten by the next.
 */
#include "vexil/text/quoting.h"

#include <utility>

namespace vexil {

namespace {
void pass(std::string& text, const char* what, const char* with) {
  replace_all(text, string_ref_t<char>(what), string_ref_t<char>(with));
}
}  // namespace

void replace_all(std::string& text, string_ref_t<char> what, string_ref_t<char> with) {
  // An empty pattern, or one equal to its replacement, changes nothing.
  if (what.empty() || what == with) return;
  const char* replacement = with.data() ? with.data() : "";
  const std::size_t inserted = std::char_traits<char>::length(replacement);
  std::size_t position = text.find(what.data());
  while (position != std::string::npos) {
    text.replace(position, what.length(), replacement);
    // Each search resumes after the inserted text, so it is not scanned again: "a'b" with ' -> ''
    // gives "a''b".
    position = text.find(what.data(), position + inserted);
  }
}

// Uses explicit lengths for both the pattern and the replacement, with a null replacement acting
// as empty.
void replace_all(wstring& text, string_ref_t<wchar_t> what, string_ref_t<wchar_t> with) {
  if (what.empty() || what == with) return;
  std::size_t position = text.find(what.data(), 0, what.length());
  while (position != wstring::npos) {
    text.replace(position, what.length(), with.data() ? with.data() : L"", with.length());
    position = text.find(what.data(), position + with.length(), what.length());
  }
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  replace_all(text, string_ref_t<char>(what), string_ref_t<char>(with));
}

std::string replace_all_copy(const std::string& text, const std::string& what, const std::string& with) {
  std::string copy = text;
  replace_all(copy, what, with);
  return copy;
}

std::string remove_spaces(const std::string& text) { return replace_all_copy(text, " ", ""); }

void escape_apostrophes(std::string& text) { pass(text, "'", "''"); }

std::string escape_apostrophes_copy(const std::string& text) {
  std::string copy = text;
  escape_apostrophes(copy);
  return copy;
}

void xml_escape(std::string& text) {
  // The ampersand first, so the entities inserted later are not escaped again.
  pass(text, "&", "&amp;");
  pass(text, "<", "&lt;");
  pass(text, ">", "&gt;");
  pass(text, "\"", "&quot;");
  pass(text, "'", "&apos;");
}

std::string xml_escape_copy(const std::string& text) {
  std::string copy = text;
  xml_escape(copy);
  return copy;
}

void xml_unescape(std::string& text) {
  // The ampersand last, so an escaped entity text ("&amp;lt;") is decoded once, as written.
  pass(text, "&lt;", "<");
  pass(text, "&gt;", ">");
  pass(text, "&quot;", "\"");
  pass(text, "&apos;", "'");
  pass(text, "&amp;", "&");
}

void c_escape(std::string& text) {
  // Backslashes go first so those added before quotes are not doubled: say "hi" becomes say
  // \"hi\".
  pass(text, "\\", "\\\\");
  pass(text, "\"", "\\\"");
}

// Prefixes each line, the last one included even without a newline, with count symbols: "a\nb"
// with two spaces becomes "  a\n  b". Empty text stays empty, and a final newline adds no prefix
// after it. A '\r' right after '\n' stays with that line.
void indent(std::string& text, int count, char symbol) {
  std::string result;
  std::size_t cursor = 0;
  while (cursor < text.size()) {
    result.append(static_cast<std::size_t>(count), symbol);
    const std::size_t start = cursor;
    while (cursor < text.size() && text[cursor] != '\n') ++cursor;
    if (cursor < text.size()) {
      ++cursor;
      if (cursor < text.size() && text[cursor] == '\r') ++cursor;
    }
    result.append(text, start, cursor - start);
  }
  text.swap(result);
}

}  // namespace vexil
