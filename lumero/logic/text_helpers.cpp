/*
 * Byte-wise replacing, XML unescaping and ASCII lower-casing over std::string; XmlUnescape is a
 * sequence of ReplaceAllInPlace calls.
 */
#include "text_helpers.h"

namespace lumero {

void ReplaceAllInPlace(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty() || what == with) return;
  // Searching resumes after the inserted text, so it is never rescanned: replacing "a" with "aa"
  // in "aa" gives "aaaa" and stops.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with) {
  std::string copy = text;
  ReplaceAllInPlace(copy, what, with);
  return copy;
}

void XmlUnescape(std::string& text) {
  // &amp; goes first, so "&amp;lt;" becomes "&lt;" and then "<".
  ReplaceAllInPlace(text, "&amp;", "&");
  ReplaceAllInPlace(text, "&lt;", "<");
  ReplaceAllInPlace(text, "&gt;", ">");
  ReplaceAllInPlace(text, "&quot;", "\"");
  ReplaceAllInPlace(text, "&apos;", "'");
}

void ToLowerInPlace(std::string& text) {
  // Qt sets the process locale, so the C runtime's tolower could change bytes above 127.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string ToLower(std::string text) {
  ToLowerInPlace(text);
  return text;
}

}  // namespace lumero
