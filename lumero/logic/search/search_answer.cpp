/*
 * Turns the raw answer into rows. A check of its start and a pugixml parse decide refusal. Then
 * each child of "quotes" becomes a row of its market, code and name, in order, up to the row
 * limit.
 */
#include "logic/search/search_answer.h"

#include <exception>
#include <pugixml.hpp>
#include <string>

#include "logic/text/ansi_text.h"
#include "logic/text/text_helpers.h"

namespace lumero {

namespace {

// A missing element gives an empty text, shown as "-"; the text is unescaped before its ANSI bytes
// become a QString.
QString SearchField(const pugi::xml_node& result, const char* name) {
  std::string text = result.select_node(name).node().first_child().value();
  // The service escapes its texts once more than XML needs.
  XmlUnescape(text);
  const QString shown = AnsiToQString(text);
  return shown.isEmpty() ? QStringLiteral("-") : shown;
}

}  // namespace

SearchAnswer ParseSearchAnswer(std::string_view answer) {
  SearchAnswer parsed;
  if (!answer.starts_with("<?xml ")) {
    parsed.status = SearchAnswer::Status::refused;
    return parsed;
  }
  pugi::xml_document document;
  // The bytes as they are: names stay in the ANSI code page whatever the declaration says.
  if (!document.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8)) {
    parsed.status = SearchAnswer::Status::refused;
    return parsed;
  }
  try {
    const pugi::xml_node quotes = document.select_node("quotes").node();
    for (const pugi::xml_node& result : quotes.children()) {
      // Checked before each push, so exactly 10000 children give 10000 rows with cut false; only a
      // 10001st child sets cut.
      if (parsed.rows.size() == kMaxSearchRows) {
        parsed.cut = true;
        break;
      }
      parsed.rows.push_back({SearchField(result, "market"), SearchField(result, "code"), SearchField(result, "name")});
    }
  } catch (const std::exception&) {
    parsed.status = SearchAnswer::Status::failed;
  }
  return parsed;
}

QString SearchCutText() {
  return QStringLiteral("Показаны первые %1 найденных инструментов: уточните строку поиска.").arg(kMaxSearchRows);
}

}  // namespace lumero
