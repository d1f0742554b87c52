#include "logic/text/text_helpers.h"

#include <utility>

namespace lumero {

void ReplaceAllInPlace(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty() || what == with) return;
  std::size_t at = text.find(what);
  if (at == std::string::npos) return;
  // Built anew: replacing in place moves the rest of the text at each
  // occurrence, which a text of megabytes full of them pays for in minutes.
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find(what, from)) {
    replaced.append(text, from, at - from);
    replaced += with;
    from = at + what.size();
  }
  replaced.append(text, from, std::string::npos);
  text = std::move(replaced);
}

std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with) {
  std::string copy = text;
  ReplaceAllInPlace(copy, what, with);
  return copy;
}

void XmlUnescape(std::string& text) {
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
