#pragma once
// Outside text (a server's answer, a folder path, a security's name) as the
// Log page and the boxes show it: on one line whatever it holds, and short
// enough that showing it never lays out megabytes nor a box past the screen.

#include <QString>

namespace lumero {

// Characters a Log line keeps; a longer text is cut and ends with "…".
inline constexpr int kMaxLogLineCharacters = 1000;
// Characters a value inside a box's text keeps; a longer one loses its middle.
inline constexpr int kMaxBoxValueCharacters = 120;

// What a box shows: its title on one line of at most kMaxBoxValueCharacters;
// its text within so many characters and lines, so that the box fits the
// screen and shows at once; its details within so many characters.
inline constexpr int kMaxBoxTextCharacters = 2000;
inline constexpr int kMaxBoxTextLines = 25;
inline constexpr int kMaxBoxDetailsCharacters = 20000;

// The text with every line break and other control character as a blank.
QString OneLine(const QString& text);
// OneLine, cut to kMaxLogLineCharacters.
QString LogLine(const QString& text);
// OneLine, its middle replaced by "…" past kMaxBoxValueCharacters: the box
// shows the whole value among its details.
QString BoxValue(const QString& value);

// The text cut to at most characters, the last of them "…" when it was cut;
// a surrogate pair is never split, and an outside text's isolate is closed
// before the "…" (see ClosedIsolates).
QString CutText(const QString& text, int characters);

struct BoxTexts {
  QString title, text, details;
};
// A box's title, text and details as it shows them, each within its bounds
// (the text within fewer lines and characters where its screen holds less);
// a text that was cut shows whole (within the bound of details) among the
// details where the box has none.
BoxTexts BoundedBox(const QString& title, const QString& text, const QString& details,
                    int lines = kMaxBoxTextLines, int characters = kMaxBoxTextCharacters);

}  // namespace lumero
