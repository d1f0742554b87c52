#pragma once
// The elements a news page may hold, as the page's writer knows them: how
// each nests, and the element of the whitelist it is written as (none: it
// is left out, its text staying). Names are looked up in lower case; a name
// no element has is an inline element written as nothing.

#include <QStringView>

namespace lumero::news_html {

enum ElementFlag : unsigned {
  kVoid = 1u << 0,             // no content, no end tag
  kInline = 1u << 1,           // inside a line: no block of its own
  kTablePart = 1u << 2,        // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
  kCell = 1u << 3,             // td, th
  kList = 1u << 4,             // dir, menu, ol, ul
  kTerm = 1u << 5,             // dd, dt
  kSection = 1u << 6,          // tbody, tfoot, thead
  kClosesParagraph = 1u << 7,  // a block that ends an open paragraph
  kScope = 1u << 8,            // where an end tag stops looking: caption, html, table, td, th
  kListScope = 1u << 9,        // ... for a list item: the lists, table, td, th
  kTermScope = 1u << 10,       // ... for a term: dl, table, td, th
  kCellScope = 1u << 11,       // ... for a cell: table, tr
  kRowScope = 1u << 12,        // ... for a row: table and its sections
  kRawText = 1u << 13,         // text up to the end tag: script, style, textarea, title, xmp
  kTable = 1u << 14,
  kItem = 1u << 15,            // li
  kRow = 1u << 16,             // tr
  kParagraph = 1u << 17,       // p
  kOption = 1u << 18,
  kSelect = 1u << 19,
  kDefinitionList = 1u << 20,  // dl
  kPicture = 1u << 21,         // img
  kHidden = 1u << 22,          // raw text not shown: script, style, title
  kPreformatted = 1u << 23,    // pre
};

struct Element {
  QStringView name;
  unsigned flags;
  QStringView written;  // empty: left out
};

const Element& ElementNamed(QStringView name);

}  // namespace lumero::news_html
