#pragma once
// Outside text (a server's answer, a folder path, a security's name) as the
// Log page and the boxes show it: on one line whatever it holds, and short
// enough that showing it never lays out megabytes.

#include <QString>

namespace lumero {

// Characters a Log line keeps; a longer text is cut and ends with "…".
inline constexpr int kMaxLogLineCharacters = 1000;
// Characters a value inside a box's text keeps; a longer one loses its middle.
inline constexpr int kMaxBoxValueCharacters = 120;

// The text with every line break and other control character as a blank.
QString OneLine(const QString& text);
// OneLine, cut to kMaxLogLineCharacters.
QString LogLine(const QString& text);
// OneLine, its middle replaced by "…" past kMaxBoxValueCharacters: the box
// shows the whole value among its details.
QString BoxValue(const QString& value);

// The text cut to at most characters, the last of them "…" when it was cut;
// a surrogate pair is never split.
QString CutText(const QString& text, int characters);

}  // namespace lumero
