/*
 * Reads the page's attribute values the way HTML reads them and writes back only values that land
 * in a bounded form: whole decimal lengths, "#rrggbb" colours, keywords from fixed sets, font
 * sizes 1 to 7. WrittenAttributes picks the attributes to look at by the element's written name
 * and runs each through one of these readers, each of which passes the value through Decoded
 * first. A reader that rejects a value returns an empty string, and that attribute is left out.
 */
#include "logic/news/news_attributes.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "logic/news/news_html.h"

namespace lumero::news_html {

namespace {

// Strips characters that IsBlank accepts from both ends; a value of blanks alone ends up empty.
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
  // One leading '+' is allowed; a '-' fails, as it is no digit.
  if (text.startsWith(u'+')) text = text.mid(1);
  qsizetype at = 0;
  double number = 0;
  for (; at < text.size() && IsAsciiDigit(text[at]); ++at)
    if (number < 1e9) number = number * 10 + (text[at].unicode() - u'0');
  if (at == 0) return false;
  if (at < text.size() && text[at] == u'.') {
    double scale = 0.1;
    for (++at; at < text.size() && IsAsciiDigit(text[at]); ++at, scale /= 10)
      number += (text[at].unicode() - u'0') * scale;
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
  // A percent where none may stand drops the attribute. Otherwise the number is capped: "250%"
  // gives "100%", and a pixel size above most gives most.
  return percent ? Decimal(std::min(number, 100.0)) + u'%' : Decimal(std::min(number, double(most)));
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
  QString text = Trimmed(Decoded(value)).toString();
  for (QChar& c : text)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  if (text.startsWith(u'#') && (text.size() == 4 || text.size() == 7)) {
    QString hex;
    for (const QChar c : QStringView(text).mid(1)) {
      if (HexValue(c) < 0) return {};
      // The three-digit form doubles each digit: "#f0a" becomes "#ff00aa".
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
  // "+2" gives 5, "-5" gives -2 and is clamped up to 1, and "9" is clamped down to 7; a '%' is
  // ignored.
  const double size = !relative ? number : text.startsWith(u'+') ? 3 + number : 3 - number;
  return QString::number(static_cast<int>(std::clamp(size, 1.0, 7.0)));
}

}  // namespace

int SpanAsked(const TagAttributes& page, QStringView name) {
  double number = 0;
  bool percent = false;
  // A missing attribute reads as "1", an unreadable one also gives 1, and "0" is raised to 1.
  if (!ReadNumber(Decoded(page.Value(name).value_or(u"1")), &number, &percent)) return 1;
  return static_cast<int>(std::clamp(number, 1.0, double(kMaxNewsSpan)));
}

QString WrittenAttributes(QStringView written, const TagAttributes& page, int columns, int rows) {
  QString attributes;
  // Adds name="value" when the value computed from the page's is not empty.
  const auto put = [&](QStringView name, auto compute) {
    const std::optional<QStringView> value = page.Value(name);
    if (!value) return;
    const QString computed = compute(*value);
    // Each computed value holds only digits, '#', '%', hex letters or a keyword, so it can be
    // written between double quotes as it is.
    if (!computed.isEmpty()) attributes += u' ' + name.toString() + QStringLiteral("=\"") + computed + u'"';
  };
  const auto align = [](QStringView v) { return Keyword(v, {u"left", u"right", u"center", u"justify"}); };
  const auto valign = [](QStringView v) { return Keyword(v, {u"top", u"middle", u"bottom"}); };
  const auto width = [](QStringView v) { return Length(v, kMaxNewsWidth, true); };
  const auto size = [](QStringView v) { return Length(v, kMaxNewsSize, false); };
  if (written == u"font") {
    put(u"size", FontSize);
    put(u"color", Colour);
  } else if (written == u"p" || written == u"div" || (written.size() == 2 && written[0] == u'h' && written != u"hr")) {
    put(u"align", align);
  } else if (written == u"table") {
    // A table's align set has no "justify", unlike the paragraph set.
    put(u"align", [](QStringView v) { return Keyword(v, {u"left", u"right", u"center"}); });
    put(u"width", width);
    put(u"border", size);
    put(u"cellpadding", size);
    put(u"cellspacing", size);
    put(u"bgcolor", Colour);
  } else if (written == u"tr") {
    put(u"align", align);
    put(u"valign", valign);
    put(u"bgcolor", Colour);
  } else if (written == u"td" || written == u"th") {
    put(u"align", align);
    put(u"valign", valign);
    put(u"width", width);
    put(u"bgcolor", Colour);
    // Spans come from the grid's computed values, not from the page's attributes, and are written
    // only when above 1.
    if (columns > 1) attributes += QStringLiteral(" colspan=\"%1\"").arg(columns);
    if (rows > 1) attributes += QStringLiteral(" rowspan=\"%1\"").arg(rows);
  } else if (written == u"img") {
    // An image width may not be a percent, unlike a table or cell width.
    put(u"width", [](QStringView v) { return Length(v, kMaxNewsWidth, false); });
    put(u"height", size);
  } else if (written == u"hr") {
    put(u"width", width);
  } else if (written == u"ol") {
    put(u"type", [](QStringView v) { return Keyword(v, {u"1", u"a", u"A", u"i", u"I"}, false); });
  } else if (written == u"ul") {
    put(u"type", [](QStringView v) { return Keyword(v, {u"disc", u"circle", u"square"}); });
  }
  return attributes;
}

}  // namespace lumero::news_html
