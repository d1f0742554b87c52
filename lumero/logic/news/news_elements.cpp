/*
 * Gives each tag name its nesting flags and the whitelist element it is written as. The fixed
 * table of known elements is copied once, on the first lookup, into a vector sorted by UTF-16 code
 * units, and each later lookup is a binary search over it. The search compares code units exactly
 * and folds no case, so "DIV" finds nothing unless the caller lowers it first. A name not in the
 * table gets kUnknown: an inline element written as nothing, so its tags go and its text stays.
 */
#include "logic/news/news_elements.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace lumero::news_html {

namespace {

// Every block element in the table ends an open paragraph, so each carries this one flag.
constexpr unsigned kBlockClosing = kClosesParagraph;
// Entries need not be in order here, since they are sorted at first use. An empty written name
// means the element is left out. Several names share one written form: sectioning elements are
// written as div, dir and menu as ul, strike as s. table carries every scope flag, so no end tag
// or implied end looks past it.
constexpr Element kKnown[] = {
    {u"a", kInline, u""}, {u"abbr", kInline, u""}, {u"acronym", kInline, u""},
    {u"address", kBlockClosing, u"address"}, {u"area", kVoid, u""}, {u"article", kBlockClosing, u"div"},
    {u"aside", kBlockClosing, u"div"}, {u"b", kInline, u"b"}, {u"base", kVoid, u""}, {u"basefont", kVoid, u""},
    {u"bdi", kInline, u""}, {u"bdo", kInline, u""}, {u"big", kInline, u"big"},
    {u"blockquote", kBlockClosing, u"blockquote"}, {u"br", kVoid, u"br"},
    {u"caption", kTablePart | kScope, u"caption"}, {u"center", kBlockClosing, u"center"},
    {u"cite", kInline, u"cite"}, {u"code", kInline, u"code"}, {u"col", kVoid | kTablePart, u""},
    {u"colgroup", kTablePart, u""}, {u"data", kInline, u""}, {u"dd", kTerm, u"dd"},
    {u"details", kBlockClosing, u"div"}, {u"dfn", kInline, u"dfn"}, {u"dialog", kBlockClosing, u"div"},
    {u"dir", kList | kListScope | kBlockClosing, u"ul"}, {u"div", kBlockClosing, u"div"},
    {u"dl", kDefinitionList | kTermScope | kBlockClosing, u"dl"}, {u"dt", kTerm, u"dt"}, {u"em", kInline, u"em"},
    {u"embed", kVoid, u""}, {u"fieldset", kBlockClosing, u"div"}, {u"figcaption", kBlockClosing, u"div"},
    {u"figure", kBlockClosing, u"div"}, {u"font", kInline, u"font"}, {u"footer", kBlockClosing, u"div"},
    {u"form", kBlockClosing, u"div"}, {u"frame", kVoid, u""}, {u"h1", kBlockClosing, u"h1"},
    {u"h2", kBlockClosing, u"h2"}, {u"h3", kBlockClosing, u"h3"}, {u"h4", kBlockClosing, u"h4"},
    {u"h5", kBlockClosing, u"h5"}, {u"h6", kBlockClosing, u"h6"}, {u"header", kBlockClosing, u"div"},
    {u"hr", kVoid | kBlockClosing, u"hr"}, {u"html", kScope, u""}, {u"i", kInline, u"i"},
    {u"img", kVoid | kPicture, u"img"}, {u"input", kVoid, u""}, {u"isindex", kVoid, u""},
    {u"kbd", kInline, u"kbd"}, {u"keygen", kVoid, u""}, {u"label", kInline, u""}, {u"li", kItem, u"li"},
    {u"link", kVoid, u""}, {u"main", kBlockClosing, u"div"}, {u"mark", kInline, u""},
    {u"menu", kList | kListScope | kBlockClosing, u"ul"}, {u"meta", kVoid, u""}, {u"nav", kBlockClosing, u"div"},
    {u"nobr", kInline, u""}, {u"ol", kList | kListScope | kBlockClosing, u"ol"}, {u"option", kOption, u""},
    {u"p", kParagraph | kBlockClosing, u"p"}, {u"param", kVoid, u""}, {u"pre", kBlockClosing | kPreformatted, u"pre"},
    {u"q", kInline, u""}, {u"s", kInline, u"s"}, {u"samp", kInline, u"samp"},
    {u"script", kRawText | kHidden, u""}, {u"section", kBlockClosing, u"div"}, {u"select", kSelect, u""},
    {u"small", kInline, u"small"}, {u"source", kVoid, u""}, {u"span", kInline, u""}, {u"strike", kInline, u"s"},
    {u"strong", kInline, u"strong"}, {u"style", kRawText | kHidden, u""}, {u"sub", kInline, u"sub"},
    {u"sup", kInline, u"sup"},
    {u"table", kTable | kScope | kListScope | kTermScope | kCellScope | kRowScope | kBlockClosing, u"table"},
    {u"tbody", kTablePart | kSection | kRowScope, u"tbody"},
    {u"td", kTablePart | kCell | kScope | kListScope | kTermScope, u"td"}, {u"textarea", kRawText, u""},
    {u"tfoot", kTablePart | kSection | kRowScope, u"tfoot"},
    {u"th", kTablePart | kCell | kScope | kListScope | kTermScope, u"th"},
    {u"thead", kTablePart | kSection | kRowScope, u"thead"}, {u"title", kRawText | kHidden, u""},
    {u"tr", kTablePart | kRow | kCellScope, u"tr"}, {u"track", kVoid, u""}, {u"tt", kInline, u"tt"},
    {u"u", kInline, u"u"}, {u"ul", kList | kListScope | kBlockClosing, u"ul"}, {u"var", kInline, u"var"},
    {u"wbr", kVoid, u""}, {u"xmp", kRawText, u""},
};

// An element no page should hold: left out like an inline one, its text staying.
constexpr Element kUnknown = {u"", kInline, u""};

// Every tag of the page is looked up, megabytes of them: compared inline, as
// the UTF-16 code units they are.
std::u16string_view Units(QStringView name) { return {name.utf16(), static_cast<std::size_t>(name.size())}; }

}  // namespace

const Element& ElementNamed(QStringView name) {
  // A function-local static is built once and its construction is thread-safe, so only the first
  // call pays for the sort.
  static const std::vector<Element> sorted = [] {
    std::vector<Element> table(std::begin(kKnown), std::end(kKnown));
    // The sort uses the same code-unit order as the search below, which lower_bound requires. For
    // example, "b" < "base" < "basefont" < "bdi".
    std::sort(table.begin(), table.end(), [](const Element& a, const Element& b) { return Units(a.name) < Units(b.name); });
    return table;
  }();
  const std::u16string_view wanted = Units(name);
  // lower_bound finds the first entry not less than the wanted name. A name that is only a prefix,
  // such as "bd", lands on "bdi".
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), wanted,
                                      [](const Element& k, std::u16string_view n) { return Units(k.name) < n; });
  // The equality test rejects near misses like "bd". Both returned references point to static
  // storage, so they stay valid for the life of the program.
  return found != sorted.end() && Units(found->name) == wanted ? *found : kUnknown;
}

}  // namespace lumero::news_html
