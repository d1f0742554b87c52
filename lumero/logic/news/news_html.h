#pragma once
// The news page as the text document gets it: the page's text and layout,
// written anew by this program so that the document reads nothing the
// program did not make, with what its structure may cost bounded before
// anything is laid out.
//
// The document's layout engine reads more than any filter recognises
// (numbers in any spelling, style sheets whose selectors multiply with the
// elements, spans that multiply a table's grid), so what it gets is a
// whitelist: a fixed set of elements, each with only the attributes it is
// written with here, whose values were computed here from what the page
// says and held within bounds (numbers as plain decimals, colours as
// #rrggbb, keywords from a fixed set); no style sheet, no style attribute,
// no link, no attribute copied as written. Text is handed on as its
// characters, a character reference decoded here.
//
// Past a bound the page's structure is flattened, never its text dropped
// (until the text bound): elements nested too deep, tables inside too many
// tables and elements past the budget are left out with their tags, their
// text staying in the element around them; a long list goes on as a new list;
// a table whose grid would grow too large is closed and the rest of it
// follows as text. Scripts, style sheets and titles are left out.
//
// What the text makes the shaper do is bounded as well: a long row of marks
// loses its tail, characters of scripts past the page's first few are shown
// as U+FFFD, and the runs it is split into (by changes of script and
// direction, and by the inline elements and pictures in it) share one budget,
// weighed as text is by the tables around them: an element whose runs are not
// left is left out, its text staying, and the page ends at a run of its text
// past the budget (news_text.h).

#include <QString>

namespace lumero {

// Open elements kept around any point of the page.
inline constexpr int kMaxNewsNesting = 16;
// Tables kept inside one another.
inline constexpr int kMaxNewsTableNesting = 3;
// Block elements (paragraphs, cells of a table's grid, list items, pictures,
// line breaks, lines of preformatted text, ...), each counting twice for each
// table around it.
inline constexpr int kMaxNewsBlocks = 5000;
// Characters of text inside tables, each counting twice for each table around
// it; past this the tables end and the rest of the text follows them.
inline constexpr int kMaxNewsTableText = 200000;
// Inline elements (bold, fonts, ...), each also taking runs (kMaxNewsRuns).
inline constexpr int kMaxNewsInlines = 50000;
// Pictures (drawn as empty space of their size; each costs the document a look-up).
inline constexpr int kMaxNewsPictures = 200;
// Items of one list before it goes on as a new list.
inline constexpr int kMaxNewsListItems = 250;
// Cells of one table's grid: its rows times its widest row, a spanned cell
// counting each place it covers, a row span each row it reaches into.
inline constexpr int kMaxNewsTableCells = 1000;
// Characters of text; the page ends there.
inline constexpr int kMaxNewsText = 100000;
// Start and end tags read: each costs a look over the open elements whatever
// it makes. Past this many the page's tags are left out, its text staying.
inline constexpr int kMaxNewsTags = 50000;
// Characters in a row that extend the one before them (marks, format
// characters such as joiners and direction marks, unassigned ones): the
// shaper looks back over all of them for the base each attaches to, so a
// long row costs the square of its length. Past this many the rest of the
// row is left out, as Unicode's Stream-Safe Text Format bounds such rows.
inline constexpr int kMaxNewsNonStarters = 30;
// Scripts of the page's characters: the document looks for and loads fonts
// for each. A character of a script past the page's first this many is
// shown as U+FFFD.
inline constexpr int kMaxNewsScripts = 6;
// Runs the shaper must make of the page's text, each laid out on its own:
// changes of script or of direction, direction controls, tabs in
// preformatted text and named character references to characters not known
// here, and the start and the end of each inline element and picture (a
// change of format, or an object, in the line), each counting twice for each
// table around it. An element whose two runs are not left is left out, its
// text staying; the page ends at a run of its text past this many.
inline constexpr int kMaxNewsRuns = 20000;
// Characters of a word (text without a blank) before the document may break
// it: the document looks for a line's end at the end of its word, so a long
// word in a narrow cell costs the square of its length. A longer word gets a
// zero-width space (U+200B), which shows nothing, after every this many.
inline constexpr int kMaxNewsWord = 100;
// Runs in a word: the document lays a line of a narrow cell out again for
// each run in it, so a word of many runs costs the product of its runs and
// its length. A word gets a zero-width space before its run past every this
// many.
inline constexpr int kMaxNewsWordRuns = 8;
// Attributes of one element read, characters of one attribute's value read,
// and characters of all attributes of the page as handed on.
inline constexpr int kMaxNewsAttributes = 64;
inline constexpr int kMaxNewsAttributeText = 4096;
inline constexpr int kMaxNewsAttributesText = 256 * 1024;
// Sizes in pixels: widths (a percent at most 100), every other size
// (heights of pictures, borders, paddings and spacings of tables).
inline constexpr int kMaxNewsWidth = 2000;
inline constexpr int kMaxNewsSize = 100;
// Cells a table cell spans, across and down.
inline constexpr int kMaxNewsSpan = 50;

// The page as the document gets it.
QString BoundedNewsHtml(const QString& page);

}  // namespace lumero
