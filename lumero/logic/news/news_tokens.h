#pragma once
// The news page read as markup: runs of text, start tags with their
// attributes and end tags, in the order the page has them. Comments,
// declarations, processing instructions and end tags of no name are passed
// over; a '<' that opens nothing is text; a start tag that never ends makes
// the rest of the page text. An element whose content is raw text (script,
// style, title, textarea, xmp) is never started: its content up to its end
// tag is a run of text, or nothing when it is not shown. Character
// references are left in the text as written (ReferenceAt reads them).

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace lumero::news_html {

bool IsBlank(QChar c);
bool IsAsciiLetter(QChar c);
bool IsAsciiDigit(QChar c);
// 0 to 15; -1 for no hexadecimal digit.
int HexValue(QChar c);

// A character reference at the start of text ("&amp;", "&#49;", "&#x31;"):
// its length (0: text begins with none), and its character: of a numeric
// one (kNoCharacter for a number that is no character), of a named one of
// the characters markup uses (amp, lt, gt, quot, apos, and nbsp read as a
// blank); 0 for any other name.
inline constexpr char32_t kNoCharacter = char32_t(-1);
struct Reference {
  qsizetype length = 0;
  char32_t code = 0;
  bool numeric = false;
};
Reference ReferenceAt(QStringView text);

// An attribute's value with its character references decoded: numeric ones,
// and the names of the characters markup uses; any other stays as written.
QString Decoded(QStringView value);

// The attributes of a start tag as the page wrote them: the first
// kMaxNewsAttributes, each value cut to kMaxNewsAttributeText characters.
class TagAttributes {
 public:
  // The value of the first attribute of that name (any case) that has one.
  std::optional<QStringView> Value(QStringView name) const;

 private:
  friend class Tokenizer;
  struct Attribute {
    QStringView name;
    QStringView value;
    bool hasValue = false;
  };
  std::vector<Attribute> list_;
};

struct Token {
  enum class Kind { end, text, startTag, endTag };
  Kind kind = Kind::end;
  // A run of text as written, never empty; or a tag's name in ASCII lower
  // case, valid until the next token is read. A start tag's name is a
  // letter and then letters, digits, '-', '_', ':' or '.'.
  QStringView text;
};

class Tokenizer {
 public:
  // The page must outlive the tokenizer and the tokens.
  explicit Tokenizer(const QString& page) : page_(page) {}

  // The next token; end at the end of the page.
  Token Next();
  // Those of the last start tag read.
  const TagAttributes& Attributes() const { return attributes_; }

 private:
  Token Markup();
  Token StartTag();
  QStringView NameAt(qsizetype from) const;
  QStringView LowerName(QStringView name);

  const QString& page_;
  qsizetype at_ = 0;
  TagAttributes attributes_;
  QString name_;
};

}  // namespace lumero::news_html
