#include "logic/text/outside_text.h"

namespace lumero {

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool BeginsIsolate(QChar c) {
  const QChar::Direction direction = c.direction();
  return direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI;
}

bool EndsIsolate(QChar c) { return c.direction() == QChar::DirPDI; }

// A paragraph ends at such a character, and every isolate in it with it.
bool EndsParagraph(QChar c) { return c.direction() == QChar::DirB || c == QChar::LineSeparator; }

}  // namespace

bool IsDirectionControl(QChar c) {
  switch (c.direction()) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      return true;
    default:
      // The marks are letters of no width, strong to the right or left.
      return c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C);
  }
}

QString OutsideText(const QString& text, OutsideDirection direction) {
  if (text.isEmpty()) return text;
  const QChar begin(direction == OutsideDirection::leftToRight ? kLeftToRightIsolate : kFirstStrongIsolate);
  QString shown;
  shown.reserve(text.size() + 2);
  shown += begin;
  for (qsizetype at = 0; at < text.size(); ++at) {
    const QChar c = text[at];
    if (IsDirectionControl(c)) {
      shown += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    } else if (EndsParagraph(c)) {
      // Each of its lines is isolated: a surface may lay them out as paragraphs of their own. CR LF is one end.
      const bool pair = c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
      shown += QChar(kPopDirectionalIsolate);
      shown += c;
      if (pair) shown += text[++at];
      shown += begin;
    } else {
      shown += c;
    }
  }
  shown += QChar(kPopDirectionalIsolate);
  return shown;
}

QString ClosedIsolates(const QString& front) {
  int open = 0;
  for (const QChar c : front) {
    if (BeginsIsolate(c)) ++open;
    if (EndsIsolate(c) && open > 0) --open;
  }
  return front + QString(open, QChar(kPopDirectionalIsolate));
}

QString OpenedIsolates(const QString& back) {
  int open = 0, unbegun = 0;
  for (const QChar c : back) {
    if (BeginsIsolate(c)) ++open;
    if (EndsIsolate(c)) {
      if (open > 0)
        --open;
      else
        ++unbegun;
    }
  }
  return QString(unbegun, QChar(kFirstStrongIsolate)) + back;
}

}  // namespace lumero
