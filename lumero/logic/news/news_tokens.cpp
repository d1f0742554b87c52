/*
 * Reads a page held as a QString into tokens. Next returns runs of text up to each '<', and Markup
 * decides what the '<' opens. StartTag reads attributes into attributes_, which stay valid until
 * the next start tag. A tag's name is a view into the reused name_ buffer, so it is only valid
 * until the next token. ReferenceAt parses one character reference, and Decoded uses it to decode
 * attribute values.
 */
#include "logic/news/news_tokens.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "logic/news/news_elements.h"
#include "logic/news/news_html.h"

namespace lumero::news_html {

// Only these five count as blanks; other Unicode spaces are ordinary characters here.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
int HexValue(QChar c) {
  if (IsAsciiDigit(c)) return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

namespace {

bool IsName(QStringView name) {
  if (name.isEmpty() || !IsAsciiLetter(name[0])) return false;
  for (const QChar c : name)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'-' && c != u'_' && c != u':' && c != u'.') return false;
  return true;
}

// Shifts only A to Z, so non-ASCII letters stay unchanged and no locale takes part.
QChar AsciiLower(QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; }

}  // namespace

Reference ReferenceAt(QStringView text) {
  Reference found;
  // "&a;" is the shortest reference there can be.
  if (text.size() < 3 || text[0] != u'&') return found;
  qsizetype at = 1;
  if (text[1] == u'#') {
    const bool hex = text.size() > 2 && (text[2] == u'x' || text[2] == u'X');
    at = hex ? 3 : 2;
    const qsizetype first = at;
    std::uint32_t value = 0;
    // At most eight digits are read, so the value fits in 32 bits: FFFFFFFF in hex, 99999999 in
    // decimal. "&#x1F600;" gives 0x1F600 with at at 8.
    for (; at < text.size() && at - first < 8; ++at) {
      const int digit = hex ? HexValue(text[at]) : (IsAsciiDigit(text[at]) ? text[at].unicode() - u'0' : -1);
      if (digit < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // A ninth digit stops the loop on a digit instead of ';', so "&#123456789;" is no reference.
    if (at == first || at >= text.size() || text[at] != u';') return found;
    found.numeric = true;
    // Zero, values past U+10FFFF and surrogate values are no characters.
    found.code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? kNoCharacter : value;
  } else {
    if (!IsAsciiLetter(text[1])) return found;
    // The name may run to at most 32 characters: at stops at 33 at the latest, and text[at] must
    // then be ';'.
    for (at = 2; at < text.size() && at < 33 && (IsAsciiLetter(text[at]) || IsAsciiDigit(text[at])); ++at) {
    }
    if (at >= text.size() || text[at] != u';') return found;
    static constexpr struct {
      QStringView name;
      char16_t character;
    } kMarkup[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u' '}};
    const QStringView name = text.mid(1, at - 1);
    const auto named = std::find_if(std::begin(kMarkup), std::end(kMarkup), [&](const auto& m) { return m.name == name; });
    // An unknown name still gets a length, so callers pass it on as written.
    found.code = named != std::end(kMarkup) ? named->character : 0;
  }
  // The length counts the '&' and the ';': "&amp;" gives at 4 and length 5.
  found.length = at + 1;
  return found;
}

QString Decoded(QStringView value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype at = 0; at < value.size();) {
    const Reference reference = ReferenceAt(value.mid(at));
    if (reference.length == 0) {
      out += value[at++];
      continue;
    }
    // Unknown names and kNoCharacter keep their written form.
    if (reference.code != 0 && reference.code != kNoCharacter)
      out += QString::fromUcs4(&reference.code, 1);
    else
      out += value.mid(at, reference.length);
    at += reference.length;
  }
  return out;
}

std::optional<QStringView> TagAttributes::Value(QStringView name) const {
  // An attribute written without '=' never matches.
  for (const Attribute& attribute : list_)
    if (attribute.hasValue && attribute.name.compare(name, Qt::CaseInsensitive) == 0) return attribute.value;
  return std::nullopt;
}

Token Tokenizer::Next() {
  // Markup returns end for markup it skips, so the loop goes on; end leaves Next only when the
  // page is used up.
  while (at_ < page_.size()) {
    if (page_[at_] != u'<') {
      // Text up to the next '<'.
      qsizetype end = page_.indexOf(u'<', at_);
      if (end < 0) end = page_.size();
      const QStringView text = QStringView(page_).mid(at_, end - at_);
      at_ = end;
      return {Token::Kind::text, text};
    }
    if (const Token token = Markup(); token.kind != Token::Kind::end) return token;
  }
  return {};
}

// What a '<' begins; end when it is passed over. The characters after it are
// looked at one by one: a page may hold megabytes of tags.
Token Tokenizer::Markup() {
  const QStringView rest = QStringView(page_).mid(at_);
  const QChar second = rest.size() > 1 ? rest[1] : QChar();
  // The search starts after "<!--", so "<!-->" does not close itself. A comment that is never
  // closed takes the rest of the page.
  if (second == u'!' && rest.size() > 3 && rest[2] == u'-' && rest[3] == u'-') {
    const qsizetype end = page_.indexOf(QStringLiteral("-->"), at_ + 4);
    at_ = end < 0 ? page_.size() : end + 3;
    return {};
  }
  // Declarations, processing instructions and "</" without a letter are dropped up to the next
  // '>', or to the page's end.
  if (second == u'!' || second == u'?' || (second == u'/' && (rest.size() < 3 || !IsAsciiLetter(rest[2])))) {
    const qsizetype end = page_.indexOf(u'>', at_);
    at_ = end < 0 ? page_.size() : end + 1;
    return {};
  }
  if (second == u'/') {
    const qsizetype end = page_.indexOf(u'>', at_);
    // The name is read before at_ moves. The end tag's attributes are dropped along with
    // everything else up to '>'.
    const QStringView name = LowerName(NameAt(at_ + 2));
    at_ = end < 0 ? page_.size() : end + 1;
    return {Token::Kind::endTag, name};
  }
  // A '<' followed by no letter is a one-character text token: "a < b" gives "a ", "<" and " b".
  if (!IsAsciiLetter(second)) {
    ++at_;
    return {Token::Kind::text, rest.left(1)};
  }
  return StartTag();
}

QStringView Tokenizer::LowerName(QStringView name) {
  // Reusing name_ avoids an allocation per tag but overwrites the name handed out before.
  name_.resize(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) name_[i] = AsciiLower(name[i]);
  return name_;
}

QStringView Tokenizer::NameAt(qsizetype from) const {
  qsizetype end = from;
  while (end < page_.size() && !IsBlank(page_[end]) && page_[end] != u'/' && page_[end] != u'>') ++end;
  return QStringView(page_).mid(from, end - from);
}

// A start tag with its attributes, or the text of a raw-text element; end
// when there is nothing to give.
Token Tokenizer::StartTag() {
  const qsizetype begin = at_;
  const QStringView name = LowerName(NameAt(at_ + 1));
  const auto unended = [&] {
    at_ = page_.size();
    return Token{Token::Kind::text, QStringView(page_).mid(begin)};
  };
  qsizetype p = at_ + 1 + name.size();
  attributes_.list_.clear();
  for (;;) {
    while (p < page_.size() && (IsBlank(page_[p]) || page_[p] == u'/')) ++p;
    if (p >= page_.size()) return unended();
    if (page_[p] == u'>') break;
    qsizetype nameEnd = p;
    while (nameEnd < page_.size() && !IsBlank(page_[nameEnd]) && page_[nameEnd] != u'=' && page_[nameEnd] != u'>' &&
           page_[nameEnd] != u'/')
      ++nameEnd;
    TagAttributes::Attribute attribute;
    attribute.name = QStringView(page_).mid(p, nameEnd - p);
    p = nameEnd;
    while (p < page_.size() && IsBlank(page_[p])) ++p;
    if (p < page_.size() && page_[p] == u'=') {
      attribute.hasValue = true;
      ++p;
      while (p < page_.size() && IsBlank(page_[p])) ++p;
      if (p >= page_.size()) return unended();
      // A quoted value may hold blanks and '>'. An unclosed quote makes the rest of the page text.
      if (page_[p] == u'"' || page_[p] == u'\'') {
        const qsizetype close = page_.indexOf(page_[p], p + 1);
        if (close < 0) return unended();
        attribute.value = QStringView(page_).mid(p + 1, close - p - 1);
        p = close + 1;
      } else {
        qsizetype end = p;
        while (end < page_.size() && !IsBlank(page_[end]) && page_[end] != u'>') ++end;
        attribute.value = QStringView(page_).mid(p, end - p);
        p = end;
      }
      // The value is cut after p has moved past all of it, so reading goes on after the full
      // value.
      attribute.value = attribute.value.left(kMaxNewsAttributeText);
    }
    // Attributes past the cap are still read, but they are not kept.
    if (attributes_.list_.size() < static_cast<std::size_t>(kMaxNewsAttributes)) attributes_.list_.push_back(attribute);
  }
  at_ = p + 1;
  // A name no element has is left out, tags and all.
  if (!IsName(name)) return {};
  const unsigned flags = ElementNamed(name).flags;
  if (!(flags & kRawText)) return {Token::Kind::startTag, name};
  // Text up to the element's end tag, which may never come.
  qsizetype end = page_.indexOf(QStringLiteral("</") + name.toString(), at_, Qt::CaseInsensitive);
  if (end < 0) end = page_.size();
  const QStringView content = QStringView(page_).mid(at_, end - at_);
  const qsizetype close = end < page_.size() ? page_.indexOf(u'>', end) : -1;
  at_ = close < 0 ? page_.size() : close + 1;
  // Hidden or empty content gives end, and Next goes on to the next token.
  if ((flags & kHidden) || content.isEmpty()) return {};
  return {Token::Kind::text, content};
}

}  // namespace lumero::news_html
