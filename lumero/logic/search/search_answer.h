#pragma once
// The instrument search's answer: an XML document whose "quotes" element
// holds one child per found instrument, with the child elements "code",
// "name" and "market" in the ANSI code page.

#include <QString>
#include <cstddef>
#include <string_view>
#include <vector>

namespace lumero {

struct SearchRow {
  QString market, code, name;  // "-" for an empty field
};

struct SearchAnswer {
  enum class Status {
    ok,
    // Not starting with "<?xml " or not well-formed: nothing was read.
    refused,
    // Failed while the rows were read: the rows read so far are kept.
    failed,
  };
  Status status = Status::ok;
  std::vector<SearchRow> rows;
  // More results followed the last row taken.
  bool cut = false;
};

// Results taken of one answer: the table's cost stays bounded whatever the
// answer holds.
inline constexpr std::size_t kMaxSearchRows = 10000;

// Reads the results in order, at most kMaxSearchRows of them.
SearchAnswer ParseSearchAnswer(std::string_view answer);

// The status texts of the search form.
inline constexpr const char16_t* kSearchRefusedText = u"Ошибочный ответ от сервера";
inline constexpr const char16_t* kSearchFailedText = u"Ошибка при обработке ответа от сервера.";
inline constexpr const char16_t* kSearchErrorText = u"Some Error Occured. ";
// The status of an answer cut to kMaxSearchRows results.
QString SearchCutText();
// The status of an answer without results.
inline constexpr const char16_t* kSearchEmptyText = u"Ничего не найдено.";

}  // namespace lumero
