#include "log_line.h"

namespace lumero {

QString LogLine(const QString& text) {
  const bool cut = text.size() > kMaxLogLineCharacters;
  QString line = cut ? text.left(kMaxLogLineCharacters - 1) : text;
  // A surrogate pair is never split.
  if (cut && line.back().isHighSurrogate()) line.chop(1);
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  if (cut) line += QChar(0x2026);
  return line;
}

}  // namespace lumero
