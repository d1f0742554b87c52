/*
 * Shortens texts to a bound with a trailing ellipsis, and turns control characters into blanks so
 * each text stays on one line.
 */
#include "log_line.h"

namespace lumero {

QString CutText(const QString& text, int characters) {
  if (text.size() <= characters) return text;
  // Keeps one fewer than the bound so the ellipsis fits: for 1000, 999 characters plus "…" make
  // 1000.
  QString cut = text.left(characters - 1);
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
  return cut + QChar(0x2026);
}

QString LogLine(const QString& text) {
  QString line = CutText(text, kMaxLogLineCharacters);
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return line;
}

}  // namespace lumero
