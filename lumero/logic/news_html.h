#pragma once
// The news page as the text document gets it: the page's text and layout,
// with what its structure may cost bounded before anything is laid out. The
// document's layout grows with each level of nested tables (twice the work a
// level), with nesting and with the items of one list (square of either),
// and stops making progress once the page grows taller than a float counts
// exactly (about 16 million pixels): a page of a few hundred bytes could
// hold the program for minutes.
//
// Past a bound the page's structure is flattened, never its text dropped
// (until the text bound): elements nested too deep, tables inside too many
// tables and elements past the budget are left out with their tags, their
// text staying in the element around them; a long list goes on as a new list;
// a table with too many cells is closed and the rest of it follows as text;
// sizes in attributes and style sheets are clamped. Scripts are left out.

#include <QString>

namespace lumero {

// Open elements kept around any point of the page.
inline constexpr int kMaxNewsNesting = 16;
// Tables kept inside one another.
inline constexpr int kMaxNewsTableNesting = 3;
// Block elements (paragraphs, cells, rows, list items, pictures, line
// breaks, ...), each counting twice for each table around it.
inline constexpr int kMaxNewsBlocks = 5000;
// Inline elements (links, bold, fonts, ...).
inline constexpr int kMaxNewsInlines = 50000;
// Pictures (drawn as empty space of their size; each costs the document a look-up).
inline constexpr int kMaxNewsPictures = 200;
// Items of one list before it goes on as a new list.
inline constexpr int kMaxNewsListItems = 250;
// Cells of one table.
inline constexpr int kMaxNewsTableCells = 1000;
// Characters of text (and of style sheets); the page ends there.
inline constexpr int kMaxNewsText = 100000;
// Characters of a word (text without a blank) before the document may break
// it: the document looks for a line's end at the end of its word, so a long
// word in a narrow cell costs the square of its length. A longer word gets a
// zero-width space (U+200B), which shows nothing, after every this many.
inline constexpr int kMaxNewsWord = 100;
// Attributes of one element, characters of one attribute's value, and
// characters of all attributes of the page as handed on.
inline constexpr int kMaxNewsAttributes = 64;
inline constexpr int kMaxNewsAttributeText = 4096;
inline constexpr int kMaxNewsAttributesText = 256 * 1024;
// Sizes in pixels: widths, font sizes and line heights (a line height
// without a unit at most 3 times the font's, in percent at most 300), every
// other size (margins, paddings, borders, heights, indents); a percent of any
// other at most 100. Colours and weights are no sizes.
inline constexpr int kMaxNewsWidth = 2000;
inline constexpr int kMaxNewsFontSize = 36;
inline constexpr int kMaxNewsSize = 100;
// Cells a table cell spans.
inline constexpr int kMaxNewsSpan = 50;

// The page with its structure within the bounds above.
QString BoundedNewsHtml(const QString& page);

}  // namespace lumero
