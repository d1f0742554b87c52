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

}  // namespace lumero
