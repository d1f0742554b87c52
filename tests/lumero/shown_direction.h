#pragma once
// Outside text on a surface as the surface lays it out: whether the
// program's own words keep their order and places on screen, whatever the
// outside text among them holds (direction controls, marks, letters written
// right to left).

#include <QAbstractItemView>
#include <QFont>
#include <QLabel>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <random>
#include <vector>

#include "logic/text/outside_text.h"

namespace lumero::test {

// One text as a surface lays it out, and the direction of its paragraphs.
struct LaidOut {
  QString text;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

// A plain label's text; a rich one's (a tooltip) as its document reads and
// lays out the markup.
inline LaidOut LaidOutBy(const QLabel& label) {
  const bool rich =
      label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (!rich) return {label.text(), label.layoutDirection()};
  QTextDocument document;
  document.setHtml(label.text());
  return {document.toPlainText(), document.begin().textDirection()};
}

// The last paragraph of a text box, and every one.
inline LaidOut LastParagraphOf(const QTextDocument& document) {
  return {document.lastBlock().text(), document.lastBlock().textDirection()};
}
inline std::vector<LaidOut> ParagraphsOf(const QTextDocument& document) {
  std::vector<LaidOut> paragraphs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    paragraphs.push_back({block.text(), block.textDirection()});
  return paragraphs;
}

// A cell's text as its delegate shows it.
inline LaidOut LaidOutBy(const QAbstractItemView& view, const QModelIndex& index) {
  const auto* delegate = qobject_cast<const QStyledItemDelegate*>(view.itemDelegateForIndex(index));
  const QString text = delegate != nullptr ? delegate->displayText(index.data(), view.locale()) : index.data().toString();
  return {text, view.layoutDirection()};
}

// What stands wrong on screen when the text is laid out in that direction;
// empty when nothing does. Laid out paragraph by paragraph on one line each:
// - no direction control stands as it is but those that begin and end an
//   isolate, each isolate ended in its paragraph;
// - the characters outside isolates (the program's words) stand left to
//   right in the order they are written;
// - an isolate (an outside text) stands whole between the characters before
//   and after it.
inline QString DirectionFault(const QString& text, Qt::LayoutDirection direction, const QFont& font = QFont()) {
  const auto isolateBegins = [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; };
  const auto name = [](int at) { return QStringLiteral(" at %1").arg(at); };
  for (const QString& paragraph : text.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")))) {
    if (paragraph.isEmpty()) continue;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    struct Isolate {
      int begin = 0, end = 0;
    };
    std::vector<int> words;
    std::vector<Isolate> isolates;
    int depth = 0, begun = 0;
    for (int at = 0; at < paragraph.size(); ++at) {
      const QChar c = paragraph[at];
      if (isolateBegins(c)) {
        if (depth++ == 0) begun = at;
      } else if (c.unicode() == 0x2069) {
        if (depth == 0) return QStringLiteral("an isolate's end that ends none") + name(at) + QStringLiteral(": ") + paragraph;
        if (--depth == 0) isolates.push_back({begun, at});
      } else if (IsDirectionControl(c)) {
        return QStringLiteral("the direction control U+%1 as it stands").arg(c.unicode(), 4, 16, QLatin1Char('0')) +
               name(at) + QStringLiteral(": ") + paragraph;
      } else if (depth == 0 && c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Other_Format &&
                 !c.isLowSurrogate()) {
        words.push_back(at);
      }
    }
    if (depth != 0) return QStringLiteral("an isolate left open: ") + paragraph;
    const auto x = [&](int at) { return line.cursorToX(at); };
    // Leading edges: a ligature ("fi") shares its glyph between its letters.
    for (std::size_t i = 1; i < words.size(); ++i)
      if (x(words[i]) < x(words[i - 1]) - 0.5)
        return QStringLiteral("the program's words out of order") + name(words[i]) + QStringLiteral(": ") + paragraph;
    for (const Isolate& isolate : isolates) {
      qreal left = 1e9, right = -1e9;
      for (int at = isolate.begin + 1; at <= isolate.end; ++at) {
        left = std::min(left, x(at));
        right = std::max(right, x(at));
      }
      if (isolate.end == isolate.begin + 1) continue;
      for (const int word : words) {
        if (word < isolate.begin && x(word) > left + 0.5)
          return QStringLiteral("an outside text stands left of the words before it") + name(word) + QStringLiteral(": ") + paragraph;
        if (word > isolate.end && x(word) < right - 0.5)
          return QStringLiteral("an outside text stands right of the words after it") + name(word) + QStringLiteral(": ") + paragraph;
      }
    }
  }
  return {};
}

inline QString DirectionFault(const LaidOut& shown) { return DirectionFault(shown.text, shown.direction); }

// An outside text of `length` characters made to turn what stands around
// it: `first`, then direction controls and marks, letters written right to
// left, digits, dots, colons and blanks.
inline QString DirectionTurningText(std::mt19937& random, int length, QChar first) {
  static const char16_t kPieces[] = {
      0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C,
      0x05D0, 0x05E9, 0x0627, 0x0644, u'1', u'2', u'7', u'.', u':', u'/', u'a', u'b', u' '};
  QString text(1, first);
  while (text.size() < length) text += QChar(kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]);
  return text;
}

}  // namespace lumero::test
