#pragma once
// What the news page's document may be given (BoundedNewsHtml): only the
// elements and attributes the program writes, each value of the form it
// computes and within its bound; every '<' begins such a tag and every '&' a
// named reference; every element ended in the order opened, and nothing in a
// table but its parts (text and other elements only in its cells and
// caption). Used by the tests and by the fuzz targets of the page.

#include <QRegularExpression>
#include <QString>
#include <map>
#include <set>
#include <vector>

#include "logic/news/news_html.h"

namespace lumero::test {

// Empty when html holds nothing else; else the first thing it does hold.
inline QString NotOfTheWhitelist(const QString& html) {
  static const QRegularExpression tag(QStringLiteral(R"re(<(/?)([a-z][a-z0-9]*)((?: [a-z]+="[^"<>&]*")*)>)re"));
  static const QRegularExpression attribute(QStringLiteral(R"re( ([a-z]+)="([^"]*)")re"));
  static const QRegularExpression reference(QStringLiteral(R"re(&[A-Za-z][A-Za-z0-9]*;)re"));
  static const QRegularExpression number(QStringLiteral(R"re(^(0|[1-9][0-9]*)(%?)$)re"));
  static const std::set<QString> align = {"align"}, cell = {"align", "valign", "width", "bgcolor", "colspan", "rowspan"};
  static const std::map<QString, std::set<QString>> allowed = {
      {"b", {}}, {"big", {}}, {"cite", {}}, {"code", {}}, {"dfn", {}}, {"em", {}}, {"i", {}}, {"kbd", {}}, {"s", {}},
      {"samp", {}}, {"small", {}}, {"strong", {}}, {"sub", {}}, {"sup", {}}, {"tt", {}}, {"u", {}}, {"var", {}},
      {"address", {}}, {"blockquote", {}}, {"br", {}}, {"caption", {}}, {"center", {}}, {"dd", {}}, {"dl", {}},
      {"dt", {}}, {"li", {}}, {"pre", {}}, {"tbody", {}}, {"tfoot", {}}, {"thead", {}}, {"div", align}, {"p", align},
      {"h1", align}, {"h2", align}, {"h3", align}, {"h4", align}, {"h5", align}, {"h6", align},
      {"font", {"size", "color"}}, {"table", {"align", "width", "border", "cellpadding", "cellspacing", "bgcolor"}},
      {"tr", {"align", "valign", "bgcolor"}}, {"td", cell}, {"th", cell}, {"img", {"width", "height"}},
      {"hr", {"width"}}, {"ol", {"type"}}, {"ul", {"type"}},
  };
  const auto valueFits = [&](const QString& element, const QString& name, const QString& value) {
    if (name == u"align") return value == u"left" || value == u"right" || value == u"center" || value == u"justify";
    if (name == u"valign") return value == u"top" || value == u"middle" || value == u"bottom";
    if (name == u"color" || name == u"bgcolor")
      return QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(value).hasMatch();
    if (name == u"size") return value.size() == 1 && value[0] >= u'1' && value[0] <= u'7';
    if (name == u"type")
      return QStringList{"1", "a", "A", "i", "I", "disc", "circle", "square"}.contains(value);
    const auto m = number.match(value);
    if (!m.hasMatch() || m.captured(1).size() > 6) return false;
    const int n = m.captured(1).toInt();
    const bool percent = !m.captured(2).isEmpty();
    if (name == u"width") return percent ? element != u"img" && n <= 100 : n <= kMaxNewsWidth;
    if (percent) return false;
    if (name == u"colspan" || name == u"rowspan") return n >= 2 && n <= kMaxNewsSpan;
    return n <= kMaxNewsSize;
  };
  // Each match is made in a window of its own, which never ends inside a
  // surrogate pair: a match in the whole text checks all of it each time.
  const auto at_start = [&](const QRegularExpression& pattern, qsizetype at, qsizetype length) {
    QStringView window = QStringView(html).mid(at, length);
    if (!window.isEmpty() && window.back().isHighSurrogate()) window.chop(1);
    return pattern.match(window, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
  };
  static const std::map<QString, std::set<QString>> tableParts = {
      {"table", {"caption", "tbody", "thead", "tfoot", "tr"}},
      {"tbody", {"tr"}}, {"thead", {"tr"}}, {"tfoot", {"tr"}}, {"tr", {"td", "th"}}};
  static const std::set<QString> empty = {"br", "hr", "img"};
  std::vector<QString> open;
  const auto inTableOutsideCell = [&] { return !open.empty() && tableParts.count(open.back()) != 0; };
  for (qsizetype at = 0; at < html.size(); ++at) {
    const QChar c = html[at];
    if (c != u'<' && c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && inTableOutsideCell())
      return QStringLiteral("text in ") + open.back() + QStringLiteral(" outside a cell at ") + html.mid(at, 20);
    if (html[at] == u'&') {
      if (!at_start(reference, at, 40).hasMatch()) return QStringLiteral("a bare '&' at ") + html.mid(at, 20);
      continue;
    }
    if (html[at] != u'<') continue;
    const auto m = at_start(tag, at, 512);
    if (!m.hasMatch()) return QStringLiteral("no tag of the whitelist at ") + html.mid(at, 40);
    const QString element = m.captured(2);
    const auto found = allowed.find(element);
    if (found == allowed.end()) return QStringLiteral("the element ") + element;
    if (!m.captured(1).isEmpty()) {
      if (!m.captured(3).isEmpty()) return QStringLiteral("an end tag with attributes");
      if (open.empty() || open.back() != element) return QStringLiteral("an end tag of no open element: ") + element;
      open.pop_back();
      at += m.capturedLength() - 1;
      continue;
    }
    if (inTableOutsideCell() && tableParts.at(open.back()).count(element) == 0)
      return element + QStringLiteral(" in ") + open.back() + QStringLiteral(" outside a cell");
    if (empty.count(element) == 0) open.push_back(element);
    std::set<QString> seen;
    for (auto a = attribute.globalMatch(m.captured(3)); a.hasNext();) {
      const auto am = a.next();
      const QString name = am.captured(1), value = am.captured(2);
      if (found->second.count(name) == 0) return element + QStringLiteral(" with the attribute ") + name;
      if (!seen.insert(name).second) return element + QStringLiteral(" with a second ") + name;
      if (!valueFits(element, name, value)) return element + u' ' + name + QStringLiteral("=\"") + value + u'"';
    }
    at += m.capturedLength() - 1;
  }
  if (!open.empty()) return QStringLiteral("an element never ended: ") + open.back();
  return {};
}

}  // namespace lumero::test
