/*
 * Shortens and flattens outside text for the Log page and boxes: Front and Back cut without
 * splitting surrogate pairs, the isolate helpers mend what a cut breaks, and BoundedBox applies
 * line and character bounds to each part of a box.
 */
#include "logic/text/log_line.h"

#include <algorithm>

#include "logic/text/outside_text.h"

namespace lumero {

namespace {

// The first count characters, never ending inside a surrogate pair.
QString Front(const QString& text, int count) {
  QString front = text.left(count);
  // A trailing high surrogate lost its low half to the cut.
  if (!front.isEmpty() && front.back().isHighSurrogate()) front.chop(1);
  return front;
}

// The last count characters, never beginning inside a surrogate pair.
QString Back(const QString& text, int count) {
  QString back = text.right(count);
  if (!back.isEmpty() && back.front().isLowSurrogate()) back.remove(0, 1);
  return back;
}

// The text's first lines, the last of them ending with "…" when there were more.
QString FirstLines(const QString& text, int lines) {
  qsizetype end = -1;
  for (int i = 0; i < lines; ++i) {
    // Each pass finds the newline ending one more line; fewer newlines than lines returns the text
    // whole, so lines=2 on "a\nb" is unchanged.
    end = text.indexOf(u'\n', end + 1);
    if (end < 0) return text;
  }
  return text.left(end) + QChar(0x2026);
}

}  // namespace

QString CutText(const QString& text, int characters) {
  if (text.size() <= characters) return text;
  // One place is kept for "…": 1005 characters cut to 1000 keep 999.
  return ClosedIsolates(Front(text, characters - 1)) + QChar(0x2026);
}

QString OneLine(const QString& text) {
  QString line = text;
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return line;
}

QString LogLine(const QString& text) { return OneLine(CutText(text, kMaxLogLineCharacters)); }

QString BoxValue(const QString& value) {
  if (value.size() <= kMaxBoxValueCharacters) return OneLine(value);
  // With 120, half is 59: 59 front characters, "…", then 60 from the back.
  const int half = (kMaxBoxValueCharacters - 1) / 2;
  return OneLine(ClosedIsolates(Front(value, half))) + QChar(0x2026) +
         OneLine(OpenedIsolates(Back(value, kMaxBoxValueCharacters - 1 - half)));
}

BoxTexts BoundedBox(const QString& title, const QString& text, const QString& details, int lines,
                    int characters) {
  BoxTexts shown;
  shown.title = CutText(OneLine(title), kMaxBoxValueCharacters);
  shown.text = CutText(FirstLines(text, std::clamp(lines, 1, kMaxBoxTextLines)),
                       std::clamp(characters, 2, kMaxBoxTextCharacters));
  shown.details = CutText(details.isEmpty() && shown.text != text ? text : details, kMaxBoxDetailsCharacters);
  return shown;
}

}  // namespace lumero
