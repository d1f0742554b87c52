#pragma once
// Windows that fit the screen: a window or dialog, with the frame the window
// manager puts around it, is never larger than its screen's available area
// (the desktop's panels left out) and opens inside it, whatever the scale
// factor makes of its size. A window whose contents cannot shrink that far
// scrolls them (ScrollingBody).

#include <QMargins>
#include <QRect>

class QWidget;

namespace lumero {

// The frame around the window: the window manager's own once the window is
// on screen (none where no window manager frames it); before, that of another
// window of the program, else a guess that errs on the large side. None for a
// frameless window.
QMargins FrameOf(const QWidget& window);

// The area the window and its frame may take: its screen's available area.
QRect RoomOf(const QWidget& window);

// Bounds the window's size so that it and its frame fit the room, keeping its
// centre where it is, then moves it inside the room.
void FitOnScreen(QWidget& window);
// The same, with the window centred in the room.
void CentreOnScreen(QWidget& window);

// Fits the window each time it is shown, and once more when it is first
// drawn after that, when the window manager's frame is known.
void KeepOnScreen(QWidget& window);

}  // namespace lumero
