#include "news_html.h"

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

namespace lumero {

namespace {

// Elements tracked beyond those kept, for the end tags and implied ends that
// close them; past this many a start tag is left out at once.
constexpr std::size_t kMaxOpen = 128;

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
  kHidden = 1u << 22,          // raw text not shown: script, style, title
  kPreformatted = 1u << 23,    // pre
};

// An element the page may hold: how it nests, and the element it is written
// as (none: left out, its text staying).
struct Known {
  QStringView name;
  unsigned flags;
  QStringView written;
};

constexpr unsigned kBlockClosing = kClosesParagraph;
constexpr Known kKnown[] = {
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
constexpr Known kUnknown = {u"", kInline, u""};

const Known& KnownAs(QStringView name) {
  static const std::vector<Known> sorted = [] {
    std::vector<Known> table(std::begin(kKnown), std::end(kKnown));
    std::sort(table.begin(), table.end(), [](const Known& a, const Known& b) { return a.name < b.name; });
    return table;
  }();
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), name,
                                      [](const Known& k, QStringView n) { return k.name < n; });
  return found != sorted.end() && found->name == name ? *found : kUnknown;
}

unsigned FlagsOf(QStringView name) { return KnownAs(name).flags; }

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
int HexValue(QChar c) {
  if (IsDigit(c)) return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// A name as a start tag reads it: a letter, then letters, digits, '-', '_', ':' or '.'.
bool IsName(QStringView name) {
  if (name.isEmpty() || !IsLetter(name[0])) return false;
  for (const QChar c : name)
    if (!IsLetter(c) && !IsDigit(c) && c != u'-' && c != u'_' && c != u':' && c != u'.') return false;
  return true;
}

QChar AsciiLower(QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; }

QString Lower(QStringView text) {
  QString lower = text.toString();
  for (QChar& c : lower) c = AsciiLower(c);
  return lower;
}

// A character reference at the start of text ("&amp;", "&#49;", "&#x31;"):
// its length, and the character of a numeric one (0 for a named one, -1
// for a number that is no character). 0 when text begins with none.
struct Reference {
  qsizetype length = 0;
  char32_t code = 0;
  bool numeric = false;
};

Reference ReferenceAt(QStringView text) {
  Reference found;
  if (text.size() < 3 || text[0] != u'&') return found;
  qsizetype at = 1;
  if (text[1] == u'#') {
    const bool hex = text.size() > 2 && (text[2] == u'x' || text[2] == u'X');
    at = hex ? 3 : 2;
    const qsizetype first = at;
    std::uint32_t value = 0;
    for (; at < text.size() && at - first < 8; ++at) {
      const int digit = hex ? HexValue(text[at]) : (IsDigit(text[at]) ? text[at].unicode() - u'0' : -1);
      if (digit < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (at == first || at >= text.size() || text[at] != u';') return found;
    found.numeric = true;
    found.code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? char32_t(-1) : value;
  } else {
    if (!IsLetter(text[1])) return found;
    for (at = 2; at < text.size() && at < 33 && (IsLetter(text[at]) || IsDigit(text[at])); ++at) {
    }
    if (at >= text.size() || text[at] != u';') return found;
  }
  found.length = at + 1;
  return found;
}

// An attribute's value with its character references decoded: numeric ones,
// and the names of the characters markup uses; any other stays as written,
// and so reads as no number, colour or keyword.
QString Decoded(QStringView value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype at = 0; at < value.size();) {
    const Reference reference = ReferenceAt(value.mid(at));
    if (reference.length == 0) {
      out += value[at++];
      continue;
    }
    static constexpr struct {
      QStringView name;
      char16_t character;
    } kMarkup[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u' '}};
    const QStringView name = value.mid(at + 1, reference.length - 2);
    const auto named = std::find_if(std::begin(kMarkup), std::end(kMarkup), [&](const auto& m) { return m.name == name; });
    if (reference.numeric && reference.code != char32_t(-1))
      out += QString::fromUcs4(&reference.code, 1);
    else if (!reference.numeric && named != std::end(kMarkup))
      out += QChar(named->character);
    else
      out += value.mid(at, reference.length);
    at += reference.length;
  }
  return out;
}

QStringView Trimmed(QStringView text) {
  while (!text.isEmpty() && IsBlank(text.front())) text = text.mid(1);
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text;
}

// A number as HTML's length attributes read it: blanks, digits, a fraction,
// then anything (so "1e8" is 1); a '%' right after the digits makes it a
// percent. False without digits.
bool ReadNumber(QStringView text, double* value, bool* percent) {
  text = Trimmed(text);
  if (text.startsWith(u'+')) text = text.mid(1);
  qsizetype at = 0;
  double number = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at)
    if (number < 1e9) number = number * 10 + (text[at].unicode() - u'0');
  if (at == 0) return false;
  if (at < text.size() && text[at] == u'.') {
    double scale = 0.1;
    for (++at; at < text.size() && IsDigit(text[at]); ++at, scale /= 10) number += (text[at].unicode() - u'0') * scale;
  }
  *value = number;
  *percent = at < text.size() && text[at] == u'%';
  return true;
}

QString Decimal(double value) { return QString::number(static_cast<long long>(value + 0.5)); }

// A size in pixels up to most, or a percent up to 100 where one may stand.
QString Length(QStringView value, int most, bool percentAllowed) {
  double number = 0;
  bool percent = false;
  if (!ReadNumber(Decoded(value), &number, &percent) || (percent && !percentAllowed)) return {};
  return percent ? Decimal(std::min(number, 100.0)) + u'%' : Decimal(std::min(number, double(most)));
}

// A whole number from 1 (or 0) up to most.
int Count(QStringView value, int least, int most, int fallback) {
  double number = 0;
  bool percent = false;
  if (!ReadNumber(Decoded(value), &number, &percent)) return fallback;
  return static_cast<int>(std::clamp(number, double(least), double(most)));
}

// "#rrggbb" of "#rgb", "#rrggbb" or one of the sixteen colours named since
// HTML 2; empty for anything else.
QString Colour(QStringView value) {
  static constexpr struct {
    QStringView name, hex;
  } kNamed[] = {{u"black", u"000000"},  {u"silver", u"c0c0c0"}, {u"gray", u"808080"},    {u"white", u"ffffff"},
                {u"maroon", u"800000"}, {u"red", u"ff0000"},    {u"purple", u"800080"},  {u"fuchsia", u"ff00ff"},
                {u"green", u"008000"},  {u"lime", u"00ff00"},   {u"olive", u"808000"},   {u"yellow", u"ffff00"},
                {u"navy", u"000080"},   {u"blue", u"0000ff"},   {u"teal", u"008080"},    {u"aqua", u"00ffff"}};
  const QString text = Lower(Trimmed(Decoded(value)));
  if (text.startsWith(u'#') && (text.size() == 4 || text.size() == 7)) {
    QString hex;
    for (const QChar c : QStringView(text).mid(1)) {
      if (HexValue(c) < 0) return {};
      hex += text.size() == 4 ? QString(2, c) : QString(c);
    }
    return u'#' + hex;
  }
  for (const auto& named : kNamed)
    if (text == named.name) return u'#' + named.hex.toString();
  return {};
}

// The keyword of the set that value names, in the set's spelling; empty for none.
QString Keyword(QStringView value, std::initializer_list<QStringView> set, bool anyCase = true) {
  const QString text = Trimmed(Decoded(value)).toString();
  for (const QStringView word : set)
    if (anyCase ? text.compare(word, Qt::CaseInsensitive) == 0 : text == word) return word.toString();
  return {};
}

// The font element's size, 1 to 7: a number alone, or one added to 3.
QString FontSize(QStringView value) {
  const QString text = Trimmed(Decoded(value)).toString();
  const bool relative = text.startsWith(u'+') || text.startsWith(u'-');
  double number = 0;
  bool percent = false;
  if (!ReadNumber(relative ? QStringView(text).mid(1) : QStringView(text), &number, &percent)) return {};
  const double size = !relative ? number : text.startsWith(u'+') ? 3 + number : 3 - number;
  return QString::number(static_cast<int>(std::clamp(size, 1.0, 7.0)));
}

struct Attribute {
  QStringView name;
  QStringView value;
  bool hasValue = false;
};

// The grid the document makes of a kept table: its rows, and each row as
// wide as its cells and the row spans of the rows above reaching into it
// (an upper bound of what the document counts).
struct Grid {
  int rows = 0;
  int columns = 0;     // the widest row so far
  int rowColumns = 0;  // of the current row
  struct Span {
    int columns;
    int lastRow;
  };
  std::vector<Span> spans;  // row spans still reaching down
};

struct Open {
  QString name;
  unsigned flags = 0;
  bool kept = false;
  int items = 0;  // a kept list's items
  QString tag;    // a kept list's start tag, to go on with it
  Grid grid;      // a kept table's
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
    for (const QChar c : text)
      if (!IsBlank(c)) {
        KeepInCell();
        lastWasText_ = true;
        break;
      }
    // Text inside tables is laid out again for each table around it: past
    // its budget the tables end, and the rest follows them.
    while (tables_ > 0 && !text.isEmpty()) {
      const qsizetype room = (kMaxNewsTableText - tableText_) / Weight();
      if (room <= 0) {
        EndKept(static_cast<std::size_t>(Outermost(kTable)));
        break;
      }
      const QStringView part = text.left(room);
      tableText_ += static_cast<int>(part.size()) * Weight();
      Emit(part);
      text = text.mid(part.size());
    }
    Emit(text);
  }

  // The index of the outermost kept open element with any of the flags.
  int Outermost(unsigned flags) const {
    for (std::size_t i = 0; i < open_.size(); ++i)
      if (open_[i].kept && (open_[i].flags & flags)) return static_cast<int>(i);
    return -1;
  }

  void EmitCharacter(char32_t c) {
    if (c == u'<')
      out_ += QStringLiteral("&lt;");
    else if (c == u'&')
      out_ += QStringLiteral("&amp;");
    else if (c == 0x2029)  // a paragraph of its own in the document: a blank here
      out_ += u' ';
    else if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
      out_ += QChar(QChar::ReplacementCharacter);
    else
      out_ += QString::fromUcs4(&c, 1);
  }

  // Hands on text the document shows: each character as itself, a numeric
  // reference decoded, a named one as written (one character to the
  // document), any other '&' or '<' escaped; a word longer than kMaxNewsWord
  // with a break after every kMaxNewsWord characters.
  void Emit(QStringView text) {
    for (qsizetype at = 0; at < text.size();) {
      const QChar c = text[at];
      if (IsBlank(c)) {
        // In preformatted text a line break is a block of its own.
        out_ += c == u'\n' && preformatted_ > 0 && !TakeBlock(Weight()) ? QChar(u' ') : c;
        word_ = 0;
        ++at;
        continue;
      }
      if (const Reference reference = ReferenceAt(text.mid(at)); reference.length > 0) {
        if (!reference.numeric)
          out_ += text.mid(at, reference.length);
        else
          EmitCharacter(reference.code == char32_t(-1) ? char32_t(QChar::ReplacementCharacter) : reference.code);
        at += reference.length;
      } else if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        out_ += text.mid(at, 2);
        at += 2;
      } else {
        EmitCharacter(c.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : char32_t(c.unicode()));
        ++at;
      }
      if (++word_ >= kMaxNewsWord) {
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
      AddText(rest.left(1));
      ++at_;
      return;
    }
    StartTag();
  }

  // The name in lower case, in a buffer used again for each tag.
  const QString& LowerName(QStringView name) {
    name_.resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) name_[i] = AsciiLower(name[i]);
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
        attribute.value = attribute.value.left(kMaxNewsAttributeText);
      }
      if (attributes_.size() < static_cast<std::size_t>(kMaxNewsAttributes)) attributes_.push_back(attribute);
    }
    at_ = p + 1;
    // A name no element has is left out, tags and all.
    if (!IsName(name)) return;
    const Known& known = KnownAs(name);
    if (known.flags & kRawText)
      RawText(name, known.flags);
    else
      Start(name, known);
  }

  // The value of the first attribute of that name, null when there is none.
  std::optional<QStringView> Value(QStringView name) const {
    for (const Attribute& attribute : attributes_)
      if (attribute.hasValue && attribute.name.compare(name, Qt::CaseInsensitive) == 0) return attribute.value;
    return std::nullopt;
  }

  // Adds name="value" when the value computed from the page's is not empty.
  template <typename Compute>
  void Put(QString& tag, QStringView name, Compute compute) const {
    const std::optional<QStringView> value = Value(name);
    if (!value) return;
    const QString computed = compute(*value);
    if (!computed.isEmpty()) tag += u' ' + name.toString() + QStringLiteral("=\"") + computed + u'"';
  }

  // The start tag of an element as it is written, with the attributes the
  // document reads of it, each computed here; while the page's budget of
  // them lasts.
  QString Tag(QStringView written) {
    QString attributes;
    const auto align = [](QStringView v) { return Keyword(v, {u"left", u"right", u"center", u"justify"}); };
    const auto valign = [](QStringView v) { return Keyword(v, {u"top", u"middle", u"bottom"}); };
    const auto width = [](QStringView v) { return Length(v, kMaxNewsWidth, true); };
    const auto size = [](QStringView v) { return Length(v, kMaxNewsSize, false); };
    if (written == u"font") {
      Put(attributes, u"size", FontSize);
      Put(attributes, u"color", Colour);
    } else if (written == u"p" || written == u"div" || (written.size() == 2 && written[0] == u'h' && written != u"hr")) {
      Put(attributes, u"align", align);
    } else if (written == u"table") {
      Put(attributes, u"align", [](QStringView v) { return Keyword(v, {u"left", u"right", u"center"}); });
      Put(attributes, u"width", width);
      Put(attributes, u"border", size);
      Put(attributes, u"cellpadding", size);
      Put(attributes, u"cellspacing", size);
      Put(attributes, u"bgcolor", Colour);
    } else if (written == u"tr") {
      Put(attributes, u"align", align);
      Put(attributes, u"valign", valign);
      Put(attributes, u"bgcolor", Colour);
    } else if (written == u"td" || written == u"th") {
      Put(attributes, u"align", align);
      Put(attributes, u"valign", valign);
      Put(attributes, u"width", width);
      Put(attributes, u"bgcolor", Colour);
      if (cellColumns_ > 1) attributes += QStringLiteral(" colspan=\"%1\"").arg(cellColumns_);
      if (cellRows_ > 1) attributes += QStringLiteral(" rowspan=\"%1\"").arg(cellRows_);
    } else if (written == u"img") {
      Put(attributes, u"width", [](QStringView v) { return Length(v, kMaxNewsWidth, false); });
      Put(attributes, u"height", size);
    } else if (written == u"hr") {
      Put(attributes, u"width", width);
    } else if (written == u"ol") {
      Put(attributes, u"type", [](QStringView v) { return Keyword(v, {u"1", u"a", u"A", u"i", u"I"}, false); });
    } else if (written == u"ul") {
      Put(attributes, u"type", [](QStringView v) { return Keyword(v, {u"disc", u"circle", u"square"}); });
    }
    if (attributes.size() > kMaxNewsAttributesText - attributeText_) attributes.clear();
    attributeText_ += static_cast<int>(attributes.size());
    return u'<' + written.toString() + attributes + u'>';
  }

  void Unended(qsizetype begin) {
    at_ = page_.size();
    // Nothing of it may open an element.
    AddText(QStringView(page_).mid(begin));
  }

  // Text up to the element's end tag, which may never come: shown as text,
  // or left out.
  void RawText(const QString& name, unsigned flags) {
    qsizetype end = page_.indexOf(QStringLiteral("</") + name, at_, Qt::CaseInsensitive);
    if (end < 0) end = page_.size();
    const QStringView whole = QStringView(page_).mid(at_, end - at_);
    const qsizetype close = end < page_.size() ? page_.indexOf(u'>', end) : -1;
    at_ = close < 0 ? page_.size() : close + 1;
    if (!(flags & kHidden)) AddText(whole);
  }

  int Weight() const { return 1 << tables_; }

  bool TakeBlock(long long weight) {
    if (blocks_ + weight > kMaxNewsBlocks) return false;
    blocks_ += static_cast<int>(weight);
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
    if (((flags & kTablePart) && !(flags & (kRow | kSection))) || TableOutsideCell() >= 0) {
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
      out_ += QStringLiteral("</") + KnownAs(element.name).written.toString() + u'>';
      element.kept = false;
      --depth_;
      if (element.flags & kTable) --tables_;
      if (element.flags & kPreformatted) --preformatted_;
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

  // A new row of the kept table at index: false, and the rest of the table
  // follows as text, when its grid would grow past the bounds.
  bool StartRow(std::size_t table) {
    Grid& grid = open_[table].grid;
    int spanned = 0;
    std::erase_if(grid.spans, [&](const Grid::Span& span) { return span.lastRow < grid.rows; });
    for (const Grid::Span& span : grid.spans) spanned += span.columns;
    const long long area = static_cast<long long>(grid.rows + 1) * std::max(grid.columns, spanned);
    if (area > kMaxNewsTableCells || !TakeBlock((area - static_cast<long long>(grid.rows) * grid.columns) * Weight())) {
      EndKept(table);
      return false;
    }
    ++grid.rows;
    grid.columns = std::max(grid.columns, spanned);
    grid.rowColumns = spanned;
    return true;
  }

  // Writes and opens an element the page did not write there (a row or a cell).
  void Imply(QStringView name) {
    out_ += u'<' + name.toString() + u'>';
    Open implied;
    implied.name = name.toString();
    implied.flags = FlagsOf(name);
    implied.kept = true;
    open_.push_back(std::move(implied));
    ++depth_;
  }

  // A cell of the kept table at index, the spans asked for held so that the
  // grid stays within the bounds; false, and the rest of the table follows
  // as text, when not even a cell of one place fits.
  bool StartCell(std::size_t table, int columnsAsked, int rowsAsked) {
    // A cell outside a row gets one of its own, so that the document makes
    // the grid counted here.
    const int inner = Innermost();
    if (inner < 0 || !(open_[static_cast<std::size_t>(inner)].flags & kRow)) {
      if (depth_ + 2 > kMaxNewsNesting || open_.size() + 2 > kMaxOpen || !StartRow(table)) return false;
      Imply(u"tr");
    }
    Grid& grid = open_[table].grid;
    const int room = kMaxNewsTableCells / std::max(grid.rows, 1) - grid.rowColumns;
    const int columns = std::min(columnsAsked, room);
    const int widened = std::max(0, grid.rowColumns + columns - grid.columns);
    if (room < 1 || !TakeBlock(static_cast<long long>(grid.rows) * widened * Weight())) {
      EndKept(table);
      return false;
    }
    cellColumns_ = columns;
    cellRows_ = rowsAsked;
    grid.rowColumns += columns;
    grid.columns = std::max(grid.columns, grid.rowColumns);
    if (cellRows_ > 1) grid.spans.push_back({columns, grid.rows - 1 + cellRows_ - 1});
    return true;
  }

  // The index of the innermost kept open element; -1 when there is none.
  int Innermost() const {
    for (std::size_t i = open_.size(); i-- > 0;)
      if (open_[i].kept) return static_cast<int>(i);
    return -1;
  }

  // The index of the kept table that what comes next would stand in outside
  // a cell (the innermost kept element is the table, one of its sections or
  // a row); -1 when it would not.
  int TableOutsideCell() const {
    const int inner = Innermost();
    return inner >= 0 && (open_[static_cast<std::size_t>(inner)].flags & (kTable | kSection | kRow))
               ? Nearest(kTable, 0)
               : -1;
  }

  // Ends what is open inside the kept table at index above where a part of
  // it stands: a cell in a row (or a section, to get a row of its own), a
  // row in a section or the table, anything else in the table itself.
  void PlaceIn(std::size_t table, unsigned flags) {
    const unsigned parents = (flags & kCell) ? (kRow | kSection) : (flags & kRow) ? kSection : 0u;
    std::size_t above = table + 1;
    for (std::size_t i = open_.size(); parents != 0 && i-- > table + 1;)
      if (open_[i].kept && (open_[i].flags & parents)) {
        above = i + 1;
        break;
      }
    PopTo(above);
  }

  // Gives what would stand in a kept table outside a cell a cell of its own:
  // the document lays such content out at a cost its grid does not show.
  // When no cell fits, the table ends and the content follows it.
  void KeepInCell() {
    const int table = TableOutsideCell();
    if (table < 0) return;
    const auto index = static_cast<std::size_t>(table);
    if (depth_ + 1 > kMaxNewsNesting || open_.size() + 1 > kMaxOpen || !StartCell(index, 1, 1)) {
      EndKept(index);
      return;
    }
    Imply(u"td");
  }

  // Whether the element's context lets it be kept: table parts in a kept
  // table whose grid has room, list items in a kept list (a full one goes
  // on as a new list), terms in a kept definition list.
  bool ContextKept(unsigned flags) {
    if (flags & kTablePart) {
      const int table = Nearest(kTable, 0);
      if (table < 0 || !open_[static_cast<std::size_t>(table)].kept) return false;
      PlaceIn(static_cast<std::size_t>(table), flags);
      if (flags & kRow) return StartRow(static_cast<std::size_t>(table));
      if (flags & kCell)
        return StartCell(static_cast<std::size_t>(table), Count(Value(u"colspan").value_or(u"1"), 1, kMaxNewsSpan, 1),
                         Count(Value(u"rowspan").value_or(u"1"), 1, kMaxNewsSpan, 1));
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
        if (length > kMaxNewsAttributesText - attributeText_)
          owner.tag = u'<' + KnownAs(owner.name).written.toString() + u'>';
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
    // A row's and a cell's places in the grid are counted as it grows.
    if (flags & (kRow | kCell)) return true;
    if (!TakeBlock((flags & kTable) ? Weight() * 2 : Weight())) return false;
    if (flags & kPicture) ++pictures_;
    return true;
  }

  void Start(const QString& name, const Known& known) {
    const unsigned flags = known.flags;
    ImpliedEnds(flags);
    if (!known.written.isEmpty() && !(flags & kTablePart)) KeepInCell();
    // Elements the document is not given are left out as soon as they come;
    // a cell and an option are still told apart from their neighbours.
    const bool keep = !known.written.isEmpty() && Keep(flags);
    QString tag;
    if (keep) {
      tag = Tag(known.written);
      out_ += tag;
      if (!(flags & (kInline | kPicture))) lastWasText_ = false;
    } else if (!known.written.isEmpty() || (flags & (kTablePart | kOption))) {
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
      if (flags & kPreformatted) ++preformatted_;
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
  int preformatted_ = 0;  // kept open pre elements
  int text_ = 0;
  int tableText_ = 0;  // characters of text inside tables, weighted as blocks are
  int attributeText_ = 0;
  int word_ = 0;  // characters of the word handed on last
  int cellColumns_ = 1, cellRows_ = 1;  // the spans of the cell being started
  bool ended_ = false;
  bool lastWasText_ = false;
};

}  // namespace

QString BoundedNewsHtml(const QString& page) { return Limiter(page).Run(); }

}  // namespace lumero
