/*
 * Builds the list of pages that news_page_bench lays out and news_window_bench serves to the real
 * window: one entry per page, each a description and a function that makes the page text on every
 * call. The hostile pages are put together from a few builders: one repeats a unit up to the size
 * cap, one cycles through code points up to a length, and one cycles through font sizes or
 * colours. Both benches take the first entry as their baseline, so the ordinary page must stay in
 * front.
 */
#pragma once
// The news pages the benchmarks show: an ordinary page of about 100 KB (the
// baseline, first), then hostile ones under the 4 MB size cap, each made anew
// when asked (news_page_bench.cpp says what each family stands for).

#include <QString>
#include <functional>
#include <vector>

#include "logic/news/news_page.h"
#include "ordinary_news_page.h"

namespace lumero::bench::news {

// A description and a maker; news_page_bench calls make outside its timed span, so building the
// page is never counted in its time.
struct PageMaker {
  // Printed in both benches' tables and matched by news_window_bench against its TEXT arguments
  // and against "found by fuzzing" in a short run.
  const char* what;
  std::function<QString()> make;
};

// Fill compares QString sizes, counted in UTF-16 units, against this byte cap, so only pages of
// ASCII units land at or just under it in bytes; news_window_bench trims longer UTF-8 text itself.
inline constexpr std::size_t kCap = NewsPage::kMaxBytes;

// Repeats unit until the page would pass the cap.
inline QString Fill(const QString& head, const QString& unit, const QString& tail = {}) {
  QString page = head;
  // Room for the repeated units alone; with head "<ul>" (4) and unit "<li>item" (8), units are
  // added while the page stays at or below kCap, so the page ends within 8 of it.
  const qsizetype room = static_cast<qsizetype>(kCap) - head.size() - tail.size();
  // room plus head and tail is exactly kCap, so the string is reserved once at its final size.
  page.reserve(room + head.size() + tail.size());
  while (page.size() + unit.size() <= room + head.size()) page += unit;
  return page + tail;
}

// A code point above 0xFFFF becomes two UTF-16 units, so it adds 2 to a QString's size.
inline QString U(char32_t c) { return QString::fromUcs4(&c, 1); }

// The letters taken in turn, characters characters long.
inline QString InTurn(const std::vector<char32_t>& letters, int characters) {
  QString text;
  // The stop test counts UTF-16 units, not letters: with emoji of two units each, the text can end
  // one unit past characters, and a zero or negative length gives an empty string.
  for (int i = 0; text.size() < characters; ++i) text += U(letters[static_cast<std::size_t>(i) % letters.size()]);
  return text;
}

// Each of the font element's seven sizes, or seven colours, around a letter in turn.
inline QString FontsInTurn(const char* attribute, const std::vector<const char*>& values) {
  QString unit;
  // With size, each unit is "<font size=1>x</font>" through "<font size=7>x</font>", one letter
  // per font.
  for (const char* value : values) unit += QStringLiteral("<font %1=%2>x</font>").arg(QLatin1String(attribute), QLatin1String(value));
  return unit;
}
// Built once at start-up; both the fill unit of several pages and the page found by fuzzing repeat
// it.
inline const QString kSizes = FontsInTurn("size", {"1", "2", "3", "4", "5", "6", "7"});
inline const QString kColours = FontsInTurn("color", {"red", "blue", "green", "#123456", "yellow", "black", "white"});

// Tables of one narrow cell inside one another.
inline QString NarrowCells(int tables) { return QStringLiteral("<table width=1><tr><td width=1>").repeated(tables); }

// A page that reaches each bound in turn inside a narrow cell: pictures,
// paragraphs, a grid of a table's cells, one long word of the text left to
// tables, and runs of inline elements and of scripts until the page ends.
inline QString EveryBound() {
  // Everything after this goes into one narrow cell, so every later part is laid out at its width.
  QString page = QStringLiteral("<!--NEWS-->") + NarrowCells(1);
  page += QStringLiteral("<img width=1 height=1>x").repeated(250);
  page += QStringLiteral("<p>x").repeated(1000);
  // One row of 40 narrow cells, then 30 rows of one cell each: a grid of 40 columns by 31 rows.
  page += QStringLiteral("<table><tr>") + QStringLiteral("<td width=1>c").repeated(40) +
          QStringLiteral("<tr><td>c").repeated(30) + QStringLiteral("</table>");
  page += QString(80000, u'w');
  // In all about 153,000 characters (42 + 5,750 + 4,000 + 809 + 80,000 + 22,500 + 40,000), far
  // under the cap, so every bound is met without Fill.
  return page + QStringLiteral("<b>x</b>x").repeated(2500) + QStringLiteral("a&#x431;").repeated(5000);
}

// Letters of 24 scripts.
inline const std::vector<char32_t> kScripts = {'a',    0x431,  0x3B1,  0x628,  0x5D0,  0x915,  0xE01,  0x4E2D,
                                        0x10D0, 0x531,  0x710,  0x780,  0x985,  0xA05,  0xA85,  0xB05,
                                        0xB83,  0xC05,  0xC85,  0xD05,  0xD85,  0x1780, 0xF40,  0x1000};

// Built on first call and kept; each page is made anew by its maker. news_window_bench picks its
// short-run page by the words "found by fuzzing", so renaming that entry changes what a short run
// measures.
inline const std::vector<PageMaker>& Pages() {
  static const std::vector<PageMaker> pages = {
      {"ordinary news page, about 100 KB (baseline)", test::OrdinaryNewsPage},
      {"20 nested tables, 366 bytes",
       [] { return QString(QStringLiteral("<table><tr><td>")).repeated(20) + QStringLiteral("x"); }},
      {"32 nested tables",
       [] { return QString(QStringLiteral("<table><tr><td>")).repeated(32) + QStringLiteral("x"); }},
      {"nested lists, 4 MB", [] { return Fill({}, QStringLiteral("<ul><li>")); }},
      {"nested quotes, 4 MB", [] { return Fill({}, QStringLiteral("<blockquote>")); }},
      {"nested divisions, 4 MB", [] { return Fill({}, QStringLiteral("<div>x")); }},
      {"unclosed bold, 4 MB", [] { return Fill({}, QStringLiteral("<b>")); }},
      {"one list of items, 4 MB", [] { return Fill(QStringLiteral("<ul>"), QStringLiteral("<li>item")); }},
      {"paragraphs, 4 MB", [] { return Fill({}, QStringLiteral("<p>paragraph</p>")); }},
      {"line breaks, 4 MB", [] { return Fill({}, QStringLiteral("line<br>")); }},
      {"text in 2 nested tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(2), QStringLiteral("word ")); }},
      {"text in 3 nested narrow tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table width=1><tr><td>")).repeated(3), QStringLiteral("w ")); }},
      {"one word in 3 nested narrow tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table width=1><tr><td width=1>")).repeated(3), QStringLiteral("w")); }},
      {"table rows, 4 MB",
       [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td>a</td><td>b</td></tr>")); }},
      {"one row of cells, 4 MB", [] { return Fill(QStringLiteral("<table><tr>"), QStringLiteral("<td>c</td>")); }},
      {"huge margins", [] { return Fill({}, QStringLiteral("<p style=\"margin-top:100000px\">x</p>")); }},
      {"huge fonts",
       [] { return Fill(QStringLiteral("<span style=\"font-size:100000px\">"), QStringLiteral("x ")); }},
      {"huge cell padding, 69 bytes",
       [] { return QStringLiteral("<table cellpadding=100000000 border=100000000><tr><td>x</td></tr></table>"); }},
      {"huge column spans", [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td colspan=1000000>c")); }},
      {"tall pictures", [] { return Fill({}, QStringLiteral("<img height=100000 width=100000>")); }},
      {"preformatted lines, 4 MB", [] { return Fill(QStringLiteral("<pre>"), QStringLiteral("x\n")); }},
      {"preformatted lines in 3 nested tables, 4 MB",
       [] { return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(3) + QStringLiteral("<pre>"), QStringLiteral("x\n")); }},
      {"style sheet of huge sizes",
       [] { return Fill(QStringLiteral("<style>"), QStringLiteral("p{margin:99999em}"), QStringLiteral("</style><p>x")); }},
      {"unended tag, 4 MB", [] { return Fill(QStringLiteral("<p title=\""), QStringLiteral("<b>")); }},
      {"cell padding 1e8, 87 bytes",
       [] { return QStringLiteral("<table cellpadding=1e8 cellspacing=1e8 border=1e8><tr><td>x</td></tr></table>"); }},
      {"cell padding 1e8 as character references",
       [] {
         // The attribute values are written only as decimal and hexadecimal character references,
         // so a number is seen only after the references are read.
         return QStringLiteral("<table cellpadding='&#49;&#48;&#48;&#48;&#48;&#48;&#48;&#48;&#48;' "
                               "width='&#x31;&#x65;&#x38;'><tr><td>x</td></tr></table>");
       }},
      {"style sheet padding 1e8px, 103 bytes",
       [] { return QStringLiteral("<style>td{padding:1e8px}</style><table><tr><td>x</td><td>y</td></tr></table>"); }},
      {"font size 1e4pt",
       [] {
         // The sheet sets the size on every element and the paragraph sets it again inline, over
         // 1,000 words.
         return QStringLiteral("<style>*{font-size:1e4pt}</style><p style=\"font-size:1e4pt\">") +
                QStringLiteral("words ").repeated(1000);
       }},
      {"row and column spans of 50, 50 rows",
       [] { return QStringLiteral("<table>") + QStringLiteral("<tr><td colspan=50 rowspan=50>c").repeated(50); }},
      {"row and column spans of 50, 4 MB",
       [] { return Fill(QStringLiteral("<table>"), QStringLiteral("<tr><td colspan=50 rowspan=50>c")); }},
      {"row spans in nested tables, 4 MB",
       [] {
         // Two nested tables, then an inner table filled to the cap with rows of a cell spanning
         // 50 rows and a cell spanning 50 columns.
         return Fill(QString(QStringLiteral("<table><tr><td>")).repeated(2) + QStringLiteral("<table>"),
                     QStringLiteral("<tr><td rowspan=50>a<td colspan=50>b"));
       }},
      {"tables and text between row-spanning cells, 4 MB",
       [] { return Fill({}, QStringLiteral("<table>;<tr><td rowspan=50>c<tr><td colspan=50 rowspan=50>c<tr>x")); }},
      {"selectors times elements, 55 KB",
       [] {
         // Each of the 5,000 empty bold elements is checked against a selector list of 9,001
         // entries.
         return QStringLiteral("<style>") + QStringLiteral("*,").repeated(9000) + QStringLiteral("*{color:red}</style>") +
                QStringLiteral("<b></b>").repeated(5000);
       }},
      {"selectors times elements, 4 MB",
       [] {
         // 500,000 selectors of four characters, about 2,000,000 characters of sheet; Fill then
         // gives the rest of the cap to bold elements, each matching every selector.
         const QString sheet = QStringLiteral("<style>") + QStringLiteral("* b,").repeated(500000) +
                               QStringLiteral("*{color:red}</style>");
         return Fill(sheet, QStringLiteral("<b>x</b>"));
       }},
      {"a letter and 99,000 marks in a cell, 198 KB",
       [] { return QStringLiteral("<!--NEWS--><table><tr><td>a") + QString(99000, QChar(0x301)); }},
      {"an Arabic letter, a line break and 99,000 marks",
       [] { return QStringLiteral("<p>") + U(0x627) + QStringLiteral("<br>") + QString(99000, QChar(0x64B)); }},
      {"marks and joiners in turn after a letter",
       [] { return QStringLiteral("<p>") + U(0x5D0) + InTurn({0x200B, 0x5B0, 0x34F, 0x5B0}, 99000); }},
      {"letters of 24 scripts in turn in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn(kScripts, 99000); }},
      {"letters of 24 scripts in turn, 4 MB",
       [] { return Fill(QStringLiteral("<p>"), InTurn(kScripts, 24)); }},
      {"left-to-right and right-to-left letters in turn in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({'a', 0x5D0}, 99000); }},
      {"direction isolates and marks in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({0x2067, 'a', 0x2069, 0x200E, 0x5D0, 0x200F}, 99000); }},
      {"direction embeddings nested",
       [] { return QStringLiteral("<p>") + InTurn({0x202B, 0x5D0, 0x202A, 'a', 0x202E, 'b', 0x202D}, 99000); }},
      {"direction marks as named references in a cell",
       [] { return Fill(QStringLiteral("<table><tr><td>"), QStringLiteral("&lrm;x&rlm;y")); }},
      {"emoji joined and with variation selectors in a cell",
       [] { return QStringLiteral("<table><tr><td>") + InTurn({0x1F468, 0x200D, 0x1F469, 0xFE0F, 0x1F3FD}, 99000); }},
      {"characters of many blocks",
       [] {
         QString text = QStringLiteral("<p>");
         // The code point steps by 97 and wraps within 0x2F000 above 0x100: U+0100, U+0161, U+01C2
         // and so on, so nearly each character comes from another place in the tables; those above
         // 0xFFFF make the text longer than 99,000 units.
         for (int i = 0; i < 99000; ++i) text += U(0x100 + static_cast<char32_t>(i) * 97 % 0x2F000);
         return text;
       }},
      {"tabs in preformatted text in a cell",
       [] { return QStringLiteral("<table><tr><td><pre>") + InTurn({'\t', 'x'}, 99000); }},
      {"soft hyphens in a narrow cell",
       [] { return QStringLiteral("<table width=1><tr><td width=1>") + InTurn({'a', 0xAD}, 99000); }},
      {"end tags closing none of 128 open elements, 4 MB",
       [] { return Fill(QStringLiteral("<x>").repeated(128), QStringLiteral("</y>")); }},
      {"tables of one cell nested, 4 MB", [] { return Fill({}, QStringLiteral("<table><td>")); }},
      {"line breaks alone, 4 MB", [] { return Fill({}, QStringLiteral("<br>")); }},
      {"fonts of seven sizes in turn in a narrow cell, 4 MB",
       [] { return Fill(NarrowCells(1), kSizes); }},
      {"fonts of seven sizes in turn in 3 nested narrow cells, 4 MB",
       [] { return Fill(NarrowCells(3), kSizes); }},
      {"fonts of seven colours in turn in 3 nested narrow cells, 4 MB",
       [] { return Fill(NarrowCells(3), kColours); }},
      {"bold and plain letters in turn in a narrow cell, 4 MB",
       [] { return Fill(NarrowCells(1), QStringLiteral("<b>x</b>x")); }},
      {"bold and plain letters in turn in 2 nested narrow cells, 4 MB",
       [] { return Fill(NarrowCells(2), QStringLiteral("<b>x</b>x")); }},
      {"fonts of 50,000 colours in a narrow cell",
       [] {
         QString page = NarrowCells(1);
         // The colour is i × 337 wrapped at 0xFFFFFF, written as six hex digits padded with zeros
         // (i = 1 gives #000151). Since 337 shares no factor with 0xFFFFFF, no two of the 50,000
         // colours are the same.
         for (int i = 0; i < 50000; ++i) page += QStringLiteral("<font color=#%1>x</font>").arg(i * 337 % 0xFFFFFF, 6, 16, QChar(u'0'));
         return page;
       }},
      {"Latin and Cyrillic letters in turn in a narrow cell",
       [] { return NarrowCells(1) + InTurn({'a', 0x431}, 99000); }},
      {"every bound reached in turn in a narrow cell", EveryBound},
      {"fonts of seven sizes in turn in 3 nested tables of narrow cells, found by fuzzing",
       [] { return QStringLiteral("<!--NEWS-->") + QStringLiteral("<table><tr><td width=1>").repeated(3) + kSizes.repeated(4096); }},
  };
  return pages;
}

}  // namespace lumero::bench::news
