#pragma once
// A line of the Log page as it is shown: one line whatever the text holds,
// and short enough that opening the page never lays out megabytes.

#include <QString>

namespace lumero {

// Characters a Log line keeps; a longer text is cut and ends with "…".
inline constexpr int kMaxLogLineCharacters = 1000;

// The text with every line break and other control character as a blank,
// cut to kMaxLogLineCharacters.
QString LogLine(const QString& text);

// The text cut to at most characters, the last of them "…" when it was cut;
// a surrogate pair is never split.
QString CutText(const QString& text, int characters);

}  // namespace lumero
