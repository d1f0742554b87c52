#include "news_html.h"

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace lumero {

namespace {

// Elements tracked beyond those kept, for the end tags and implied ends that
// close them; past this many a start tag is left out at once.
constexpr std::size_t kMaxOpen = 128;
// Characters after a '&' that may still be an entity's name or number.
constexpr int kMaxEntity = 32;

// What the filter knows of an element, by its name.
enum Flag : unsigned {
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
  kScript = 1u << 22,
  kStyle = 1u << 23,
};

struct Known {
  QStringView name;
  unsigned flags;
};

constexpr unsigned kBlockClosing = kClosesParagraph;
constexpr Known kKnown[] = {
    {u"a", kInline}, {u"abbr", kInline}, {u"acronym", kInline}, {u"address", kBlockClosing},
    {u"area", kVoid}, {u"article", kBlockClosing}, {u"aside", kBlockClosing}, {u"b", kInline},
    {u"base", kVoid}, {u"basefont", kVoid}, {u"bdi", kInline}, {u"bdo", kInline}, {u"big", kInline},
    {u"blockquote", kBlockClosing}, {u"br", kVoid}, {u"caption", kTablePart | kScope}, {u"center", kBlockClosing},
    {u"cite", kInline}, {u"code", kInline}, {u"col", kVoid | kTablePart}, {u"colgroup", kTablePart},
    {u"data", kInline}, {u"dd", kTerm}, {u"details", kBlockClosing}, {u"dfn", kInline},
    {u"dialog", kBlockClosing}, {u"dir", kList | kListScope | kBlockClosing}, {u"div", kBlockClosing},
    {u"dl", kDefinitionList | kTermScope | kBlockClosing}, {u"dt", kTerm}, {u"em", kInline}, {u"embed", kVoid},
    {u"fieldset", kBlockClosing}, {u"figcaption", kBlockClosing}, {u"figure", kBlockClosing},
    {u"font", kInline}, {u"footer", kBlockClosing}, {u"form", kBlockClosing}, {u"frame", kVoid},
    {u"h1", kBlockClosing}, {u"h2", kBlockClosing}, {u"h3", kBlockClosing}, {u"h4", kBlockClosing},
    {u"h5", kBlockClosing}, {u"h6", kBlockClosing}, {u"header", kBlockClosing}, {u"hr", kVoid | kBlockClosing},
    {u"html", kScope}, {u"i", kInline}, {u"img", kVoid | kPicture}, {u"input", kVoid}, {u"isindex", kVoid},
    {u"kbd", kInline}, {u"keygen", kVoid}, {u"label", kInline}, {u"li", kItem}, {u"link", kVoid},
    {u"main", kBlockClosing}, {u"mark", kInline}, {u"menu", kList | kListScope | kBlockClosing},
    {u"meta", kVoid}, {u"nav", kBlockClosing}, {u"nobr", kInline},
    {u"ol", kList | kListScope | kBlockClosing}, {u"option", kOption}, {u"p", kParagraph | kBlockClosing},
    {u"param", kVoid}, {u"pre", kBlockClosing}, {u"q", kInline}, {u"s", kInline}, {u"samp", kInline},
    {u"script", kRawText | kScript}, {u"section", kBlockClosing}, {u"select", kSelect}, {u"small", kInline},
    {u"source", kVoid}, {u"span", kInline}, {u"strike", kInline}, {u"strong", kInline},
    {u"style", kRawText | kStyle}, {u"sub", kInline}, {u"sup", kInline},
    {u"table", kTable | kScope | kListScope | kTermScope | kCellScope | kRowScope | kBlockClosing},
    {u"tbody", kTablePart | kSection | kRowScope}, {u"td", kTablePart | kCell | kScope | kListScope | kTermScope},
    {u"textarea", kRawText}, {u"tfoot", kTablePart | kSection | kRowScope},
    {u"th", kTablePart | kCell | kScope | kListScope | kTermScope}, {u"thead", kTablePart | kSection | kRowScope},
    {u"title", kRawText}, {u"tr", kTablePart | kRow | kCellScope}, {u"track", kVoid}, {u"tt", kInline},
    {u"u", kInline}, {u"ul", kList | kListScope | kBlockClosing}, {u"var", kInline}, {u"wbr", kVoid},
    {u"xmp", kRawText},
};

unsigned FlagsOf(QStringView name) {
  static const std::vector<Known> sorted = [] {
    std::vector<Known> table(std::begin(kKnown), std::end(kKnown));
    std::sort(table.begin(), table.end(), [](const Known& a, const Known& b) { return a.name < b.name; });
    return table;
  }();
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), name,
                                      [](const Known& k, QStringView n) { return k.name < n; });
  return found != sorted.end() && found->name == name ? found->flags : 0u;
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// An element's or attribute's name as this filter passes it on: a letter,
// then letters, digits, '-', '_', ':' or '.'.
bool IsName(QStringView name) {
  if (name.isEmpty() || !IsLetter(name[0])) return false;
  for (const QChar c : name)
    if (!IsLetter(c) && !IsDigit(c) && c != u'-' && c != u'_' && c != u':' && c != u'.') return false;
  return true;
}

QString Lower(QStringView text) {
  QString lower = text.toString();
  for (QChar& c : lower)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  return lower;
}

// Pixels of one unit of a length.
double PixelsPer(QStringView unit) {
  const QString u = Lower(unit);
  if (u == u"pt") return 4.0 / 3.0;
  if (u == u"pc" || u == u"em" || u == u"rem") return 16.0;
  if (u == u"ex" || u == u"ch") return 8.0;
  if (u == u"in") return 96.0;
  if (u == u"cm") return 96.0 / 2.54;
  if (u == u"mm") return 96.0 / 25.4;
  return 1.0;
}

// How far the sizes of one declaration or attribute may go.
struct SizeLimit {
  double pixels = 0;     // 0: no limit
  double unitless = 0;   // a number without a unit; 0: as pixels
  double percent = 100;
};

// Every number of text, with its unit, held within the limit. A number that
// is part of a word, a colour ("h1", "#123456") or a function's arguments
// ("rgb(200, 0, 0)") is no size.
QString ClampSizes(QStringView text, const SizeLimit& limit) {
  if (limit.pixels <= 0) return text.toString();
  QString out;
  out.reserve(text.size());
  qsizetype at = 0;
  int parentheses = 0;
  while (at < text.size()) {
    const QChar c = text[at];
    if (c == u'(') ++parentheses;
    if (c == u')' && parentheses > 0) --parentheses;
    const bool starts = IsDigit(c) || (c == u'.' && at + 1 < text.size() && IsDigit(text[at + 1]));
    const QChar before = at > 0 ? text[at - 1] : QChar(u' ');
    if (!starts || parentheses > 0 || IsLetter(before) || IsDigit(before) || before == u'#' || before == u'_' ||
        before == u'.') {
      out += c;
      ++at;
      continue;
    }
    const qsizetype begin = at;
    double value = 0;
    while (at < text.size() && IsDigit(text[at])) {
      if (value < 1e12) value = value * 10 + (text[at].unicode() - u'0');
      ++at;
    }
    if (at < text.size() && text[at] == u'.') {
      double scale = 0.1;
      for (++at; at < text.size() && IsDigit(text[at]); ++at, scale /= 10) value += (text[at].unicode() - u'0') * scale;
    }
    qsizetype unitEnd = at;
    while (unitEnd < text.size() && (IsLetter(text[unitEnd]) || text[unitEnd] == u'%')) ++unitEnd;
    const QStringView unit = text.mid(at, unitEnd - at);
    double most = limit.pixels / PixelsPer(unit);
    if (unit == u"%") most = limit.percent;
    if (unit.isEmpty() && limit.unitless > 0) most = limit.unitless;
    if (value > most)
      out += QString::number(most, 'g', 6);
    else
      out += text.mid(begin, at - begin);
  }
  return out;
}

// The limit of a style property's sizes; none for colours, weights and
// properties without sizes.
SizeLimit StyleLimit(const QString& property) {
  if (property.contains(u"color") || property == u"font-weight") return {};
  if (property == u"width" || property == u"min-width" || property == u"max-width") return {kMaxNewsWidth};
  if (property == u"font-size") return {kMaxNewsFontSize};
  // A line height without a unit is a multiple of the font's.
  if (property == u"font" || property == u"line-height") return {kMaxNewsFontSize, 3, 300};
  for (const QStringView sized : {u"margin", u"padding", u"border", u"height", u"min-height", u"max-height",
                                  u"text-indent", u"letter-spacing", u"word-spacing", u"-qt-", u"top", u"bottom",
                                  u"left", u"right"})
    if (property.startsWith(sized)) return {kMaxNewsSize};
  return {};
}

// A style sheet or style attribute with the sizes of each declaration held
// within the limit of its property.
QString ClampStyle(QStringView css) {
  QString out;
  out.reserve(css.size());
  qsizetype at = 0;
  QString property;
  bool inValue = false;
  while (at < css.size()) {
    if (inValue) {
      qsizetype end = at;
      while (end < css.size() && css[end] != u';' && css[end] != u'}' && css[end] != u'{') ++end;
      out += ClampSizes(css.mid(at, end - at), StyleLimit(property));
      at = end;
      inValue = false;
      property.clear();
      continue;
    }
    const QChar c = css[at];
    out += c;
    ++at;
    if (c == u':') {
      inValue = true;
    } else if (c == u';' || c == u'{' || c == u'}') {
      property.clear();
    } else if (!IsBlank(c) && property.size() < 32) {
      property += c.toLower();
    }
  }
  return out;
}

QString AttributeValue(const QString& name, QStringView value) {
  QString kept = value.left(kMaxNewsAttributeText).toString();
  if (name == u"style") kept = ClampStyle(kept);
  if (name == u"width") kept = ClampSizes(kept, {kMaxNewsWidth});
  if (name == u"colspan" || name == u"rowspan") kept = ClampSizes(kept, {kMaxNewsSpan});
  if (name == u"height" || name == u"cellpadding" || name == u"cellspacing" || name == u"border" ||
      name == u"hspace" || name == u"vspace" || name == u"size")
    kept = ClampSizes(kept, {kMaxNewsSize});
  return kept.replace(u'"', QStringLiteral("&quot;")).replace(u'<', QStringLiteral("&lt;"));
}

struct Attribute {
  QStringView name;
  QStringView value;
  bool hasValue = false;
};

struct Open {
  QString name;
  unsigned flags = 0;
  bool kept = false;
  int items = 0;  // a kept list's items, a kept table's cells
  QString tag;    // a kept list's start tag, to go on with it
};

class Limiter {
 public:
  explicit Limiter(const QString& page) : page_(page) { out_.reserve(std::min<qsizetype>(page.size(), 1 << 20)); }

  QString Run() {
    while (at_ < page_.size() && !ended_) {
      if (page_[at_] == u'<')
        Markup();
      else
        Text();
    }
    PopTo(0);
    return std::move(out_);
  }

 private:
  // Text up to the next '<', within the text bound.
  void Text() {
    qsizetype end = page_.indexOf(u'<', at_);
    if (end < 0) end = page_.size();
    AddText(QStringView(page_).mid(at_, end - at_));
    at_ = end;
  }

  // Cuts text to what the text bound leaves; the page ends when it runs out.
  QStringView Within(QStringView text) {
    if (text.size() > kMaxNewsText - text_) {
      text = text.left(kMaxNewsText - text_);
      ended_ = true;
    }
    text_ += static_cast<int>(text.size());
    return text;
  }

  void AddText(QStringView text) {
    text = Within(text);
    Emit(text);
    for (const QChar c : text)
      if (!IsBlank(c)) {
        lastWasText_ = true;
        break;
      }
  }

  // Hands on text the document shows, a word longer than kMaxNewsWord with a
  // break after every kMaxNewsWord characters, never inside an entity.
  void Emit(QStringView text) {
    for (const QChar c : text) {
      out_ += c;
      if (IsBlank(c)) {
        word_ = 0;
        entity_ = -1;
        continue;
      }
      if (c == u'&')
        entity_ = 0;
      else if (entity_ >= 0 && (c == u';' || !(IsLetter(c) || IsDigit(c) || c == u'#') || ++entity_ > kMaxEntity))
        entity_ = -1;
      if (++word_ >= kMaxNewsWord && entity_ < 0) {
        out_ += QChar(0x200B);
        word_ = 0;
      }
    }
  }

  void Markup() {
    const QStringView rest = QStringView(page_).mid(at_);
    if (rest.startsWith(u"<!--")) {
      const qsizetype end = page_.indexOf(QStringLiteral("-->"), at_ + 4);
      at_ = end < 0 ? page_.size() : end + 3;
      return;
    }
    if (rest.startsWith(u"<!") || rest.startsWith(u"<?") ||
        (rest.startsWith(u"</") && (rest.size() < 3 || !IsLetter(rest[2])))) {
      const qsizetype end = page_.indexOf(u'>', at_);
      at_ = end < 0 ? page_.size() : end + 1;
      return;
    }
    if (rest.startsWith(u"</")) {
      const qsizetype end = page_.indexOf(u'>', at_);
      const QString& name = LowerName(NameAt(at_ + 2));
      at_ = end < 0 ? page_.size() : end + 1;
      EndTag(name);
      return;
    }
    if (rest.size() < 2 || !IsLetter(rest[1])) {
      out_ += QStringLiteral("&lt;");
      lastWasText_ = true;
      ++at_;
      return;
    }
    StartTag();
  }

  // The name in lower case, in a buffer used again for each tag.
  const QString& LowerName(QStringView name) {
    name_.resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
      const QChar c = name[i];
      name_[i] = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
    }
    return name_;
  }

  QStringView NameAt(qsizetype from) const {
    qsizetype end = from;
    while (end < page_.size() && !IsBlank(page_[end]) && page_[end] != u'/' && page_[end] != u'>') ++end;
    return QStringView(page_).mid(from, end - from);
  }

  // Reads a start tag with its attributes. A tag that never ends makes the
  // rest of the page its text.
  void StartTag() {
    const qsizetype begin = at_;
    const QString& name = LowerName(NameAt(at_ + 1));
    qsizetype p = at_ + 1 + name.size();
    attributes_.clear();
    for (;;) {
      while (p < page_.size() && (IsBlank(page_[p]) || page_[p] == u'/')) ++p;
      if (p >= page_.size()) return Unended(begin);
      if (page_[p] == u'>') break;
      qsizetype nameEnd = p;
      while (nameEnd < page_.size() && !IsBlank(page_[nameEnd]) && page_[nameEnd] != u'=' && page_[nameEnd] != u'>' &&
             page_[nameEnd] != u'/')
        ++nameEnd;
      Attribute attribute;
      attribute.name = QStringView(page_).mid(p, nameEnd - p);
      p = nameEnd;
      while (p < page_.size() && IsBlank(page_[p])) ++p;
      if (p < page_.size() && page_[p] == u'=') {
        attribute.hasValue = true;
        ++p;
        while (p < page_.size() && IsBlank(page_[p])) ++p;
        if (p >= page_.size()) return Unended(begin);
        if (page_[p] == u'"' || page_[p] == u'\'') {
          const qsizetype close = page_.indexOf(page_[p], p + 1);
          if (close < 0) return Unended(begin);
          attribute.value = QStringView(page_).mid(p + 1, close - p - 1);
          p = close + 1;
        } else {
          qsizetype end = p;
          while (end < page_.size() && !IsBlank(page_[end]) && page_[end] != u'>') ++end;
          attribute.value = QStringView(page_).mid(p, end - p);
          p = end;
        }
      }
      if (attributes_.size() < static_cast<std::size_t>(kMaxNewsAttributes)) attributes_.push_back(attribute);
    }
    at_ = p + 1;
    // A name no element has is left out, tags and all.
    if (!IsName(name)) return;
    const unsigned flags = FlagsOf(name);
    if (flags & kRawText)
      RawText(name, flags);
    else
      Start(name, flags);
  }

  // The start tag as it is handed on, its attributes within the page's budget of them.
  QString Tag(const QString& name) {
    QString tag = u'<' + name;
    for (const Attribute& attribute : attributes_) {
      if (!IsName(attribute.name)) continue;
      const QString lower = Lower(attribute.name);
      QString text = u' ' + lower;
      if (attribute.hasValue) text += QStringLiteral("=\"") + AttributeValue(lower, attribute.value) + u'"';
      if (text.size() > kMaxNewsAttributesText - attributeText_) break;
      attributeText_ += static_cast<int>(text.size());
      tag += text;
    }
    return tag + u'>';
  }

  void Unended(qsizetype begin) {
    at_ = page_.size();
    // Nothing of it may open an element.
    const QString rest = Within(QStringView(page_).mid(begin)).toString().replace(u'<', QStringLiteral("&lt;"));
    Emit(rest);
    lastWasText_ = true;
  }

  // Text up to the element's end tag, which may never come.
  void RawText(const QString& name, unsigned flags) {
    qsizetype end = page_.indexOf(QStringLiteral("</") + name, at_, Qt::CaseInsensitive);
    if (end < 0) end = page_.size();
    const QStringView whole = QStringView(page_).mid(at_, end - at_);
    const qsizetype close = end < page_.size() ? page_.indexOf(u'>', end) : -1;
    at_ = close < 0 ? page_.size() : close + 1;
    if (flags & kScript) return;
    const QStringView content = Within(whole);
    const bool kept = depth_ < kMaxNewsNesting && TakeBlock(1);
    // A style sheet left out is not shown as text; other text stays.
    if (!kept && (flags & kStyle)) return;
    if (kept) out_ += Tag(name);
    // No '<' has a place in a style sheet: none may end it early.
    if (flags & kStyle)
      out_ += ClampStyle(content).replace(u'<', u' ');
    else
      Emit(content.toString().replace(u'<', QStringLiteral("&lt;")));
    if (kept) out_ += QStringLiteral("</") + name + u'>';
  }

  int Weight() const { return 1 << tables_; }

  bool TakeBlock(int weight) {
    if (blocks_ + weight > kMaxNewsBlocks) return false;
    blocks_ += weight;
    return true;
  }

  // What stands in the place of an element left out: a line break for a
  // block after text, a blank for a cell.
  void Separate(unsigned flags) {
    if ((flags & (kInline | kPicture)) || !lastWasText_) return;
    // A separator is a character of text too.
    if (text_ >= kMaxNewsText) {
      ended_ = true;
      return;
    }
    ++text_;
    if ((flags & kTablePart) && !(flags & (kRow | kSection))) {
      out_ += u' ';
      return;
    }
    if (TakeBlock(Weight())) {
      out_ += QStringLiteral("<br>");
      lastWasText_ = false;
    } else {
      out_ += u' ';
    }
  }

  // The index of the nearest open element with any of the flags, -1 when
  // one with a scope flag comes first or there is none.
  int Nearest(unsigned flags, unsigned scope) const {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      if (open_[static_cast<std::size_t>(i)].flags & flags) return i;
      if (open_[static_cast<std::size_t>(i)].flags & scope) return -1;
    }
    return -1;
  }

  // The nearest open element of that name (an unknown one by its name).
  int NearestNamed(const QString& name, unsigned flags, unsigned scope) const {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      const Open& element = open_[static_cast<std::size_t>(i)];
      if (element.flags == flags && element.name == name) return i;
      if (element.flags & scope) return -1;
    }
    return -1;
  }

  void CloseNearest(unsigned flags, unsigned scope) {
    if (const int i = Nearest(flags, scope); i >= 0) PopTo(static_cast<std::size_t>(i));
  }

  // Ends the kept elements from the top down to index: their end tags now.
  void EndKept(std::size_t index) {
    for (std::size_t i = open_.size(); i-- > index;) {
      Open& element = open_[i];
      if (!element.kept) continue;
      out_ += QStringLiteral("</") + element.name + u'>';
      element.kept = false;
      --depth_;
      if (element.flags & kTable) --tables_;
    }
  }

  void PopTo(std::size_t index) {
    EndKept(index);
    open_.resize(index);
  }

  void ImpliedEnds(unsigned flags) {
    if (flags & kClosesParagraph) CloseNearest(kParagraph, kScope);
    if (flags & kItem) CloseNearest(kItem, kListScope);
    if (flags & kTerm) CloseNearest(kTerm, kTermScope);
    if (flags & kCell) CloseNearest(kCell, kCellScope);
    if (flags & kRow) CloseNearest(kRow, kRowScope);
    if (flags & kSection) CloseNearest(kSection, kTable);
    if (flags & kOption) CloseNearest(kOption, kSelect);
  }

  // Whether the element's context lets it be kept: table parts in a kept
  // table with cells to spare, list items in a kept list (a full one goes on
  // as a new list), terms in a kept definition list.
  bool ContextKept(unsigned flags) {
    if (flags & kTablePart) {
      const int table = Nearest(kTable, 0);
      if (table < 0 || !open_[static_cast<std::size_t>(table)].kept) return false;
      if (!(flags & kCell)) return true;
      Open& owner = open_[static_cast<std::size_t>(table)];
      if (owner.items >= kMaxNewsTableCells) {
        // The rest of the table follows it as text.
        EndKept(static_cast<std::size_t>(table));
        return false;
      }
      ++owner.items;
      return true;
    }
    if (flags & kItem) {
      const int list = Nearest(kList, kListScope & ~kList);
      if (list < 0) return false;
      Open& owner = open_[static_cast<std::size_t>(list)];
      if (!owner.kept) return false;
      if (owner.items >= kMaxNewsListItems) {
        EndKept(static_cast<std::size_t>(list));
        if (!TakeBlock(Weight())) return false;
        // Its attributes again, while the budget of them lasts.
        const int length = static_cast<int>(owner.tag.size());
        if (length > kMaxNewsAttributesText - attributeText_) owner.tag = u'<' + owner.name + u'>';
        attributeText_ += static_cast<int>(owner.tag.size());
        out_ += owner.tag;
        owner.kept = true;
        owner.items = 0;
        ++depth_;
      }
      ++owner.items;
      return true;
    }
    if (flags & kTerm) {
      const int list = Nearest(kDefinitionList, kTermScope & ~kDefinitionList);
      return list >= 0 && open_[static_cast<std::size_t>(list)].kept;
    }
    return true;
  }

  bool Keep(unsigned flags) {
    const bool isVoid = flags & kVoid;
    if (!isVoid && open_.size() >= kMaxOpen) return false;
    if (depth_ >= kMaxNewsNesting) return false;
    if ((flags & kTable) && tables_ >= kMaxNewsTableNesting) return false;
    if ((flags & kPicture) && pictures_ >= kMaxNewsPictures) return false;
    if (!ContextKept(flags)) return false;
    if (flags & kInline) {
      if (inlines_ >= kMaxNewsInlines) return false;
      ++inlines_;
      return true;
    }
    if (!TakeBlock((flags & kTable) ? Weight() * 2 : Weight())) return false;
    if (flags & kPicture) ++pictures_;
    return true;
  }

  void Start(const QString& name, unsigned flags) {
    ImpliedEnds(flags);
    const bool keep = Keep(flags);
    QString tag;
    if (keep) {
      tag = Tag(name);
      out_ += tag;
      if (!(flags & (kInline | kPicture))) lastWasText_ = false;
    } else {
      Separate(flags);
    }
    if ((flags & kVoid) || open_.size() >= kMaxOpen) return;
    Open element;
    element.name = name;
    element.flags = flags;
    element.kept = keep;
    if (keep) {
      ++depth_;
      if (flags & kTable) ++tables_;
      if (flags & kList) element.tag = std::move(tag);
    }
    open_.push_back(std::move(element));
  }

  void EndTag(const QString& name) {
    const unsigned flags = FlagsOf(name);
    if (flags & kVoid) return;
    int found;
    if (flags & (kTablePart | kTable))
      found = NearestNamed(name, flags, kTable & ~flags);
    else if (flags & kItem)
      found = Nearest(kItem, kListScope);
    else
      found = NearestNamed(name, flags, kScope);
    if (found >= 0) PopTo(static_cast<std::size_t>(found));
  }

  const QString& page_;
  QString out_;
  qsizetype at_ = 0;
  std::vector<Open> open_;
  std::vector<Attribute> attributes_;
  QString name_;
  int depth_ = 0;   // kept open elements
  int tables_ = 0;  // kept open tables
  int blocks_ = 0;
  int inlines_ = 0;
  int pictures_ = 0;
  int text_ = 0;
  int attributeText_ = 0;
  int word_ = 0;     // characters of the word handed on last
  int entity_ = -1;  // characters of the entity handed on last, -1 outside one
  bool ended_ = false;
  bool lastWasText_ = false;
};

}  // namespace

QString BoundedNewsHtml(const QString& page) { return Limiter(page).Run(); }

}  // namespace lumero
