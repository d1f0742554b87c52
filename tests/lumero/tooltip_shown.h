#pragma once
// The tooltip a pointer resting on a widget shows, as the widget itself asks
// for it (a view asks its item), and a picture of the screen while it shows.

#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include "pump_until.h"

namespace lumero::test {

// The text shown after the pointer rests at `at` of the widget, in its window
// made active first (tooltips show in the active window only); empty when
// none shows. The screen with the tooltip on it is saved to `picture`.
inline QString ToolTipShown(QWidget* widget, QPoint at, const QString& picture) {
  widget->activateWindow();
  PumpUntil([widget] { return widget->isActiveWindow(); }, 5000);
  QToolTip::hideText();
  QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &rest);
  QApplication::processEvents();
  const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
  // The window and the tooltip over it, nothing else of the screen.
  QRect seen = widget->window()->geometry();
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible()) seen |= top->geometry();
  if (QScreen* screen = widget->screen())
    screen->grabWindow(0, seen.x(), seen.y(), seen.width(), seen.height()).save(picture);
  QToolTip::hideText();
  return shown;
}

}  // namespace lumero::test
