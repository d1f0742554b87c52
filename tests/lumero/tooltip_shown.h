#pragma once
// The tooltip a pointer resting on a widget shows, as the widget itself asks
// for it (a view asks its item), and a picture of the screen while it shows;
// the text a label or a tooltip shows, as the user reads it.

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "pump_until.h"
#include "shown_direction.h"
#include "without_isolates.h"

namespace lumero::test {

// What a text in that format reads as on screen: markup, where Qt takes the
// text for markup, is read as Qt reads it; isolates' marks show as nothing.
inline QString TextReadAs(const QString& text, Qt::TextFormat format) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return WithoutIsolates(text);
  QTextDocument document;
  document.setHtml(text);
  return WithoutIsolates(document.toPlainText());
}
inline QString TextShownBy(const QLabel& label) { return TextReadAs(label.text(), label.textFormat()); }
// What a widget's tooltip reads as (a tooltip takes its text for markup where it looks like some).
inline QString ToolTipReads(const QWidget& widget) { return TextReadAs(widget.toolTip(), Qt::AutoText); }
// The tooltip label on screen, or null.
inline QLabel* ToolTipLabel() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible()) return qobject_cast<QLabel*>(top);
  return nullptr;
}

// The text shown after the pointer rests at `at` of the widget, in its window
// made active first (tooltips show in the active window only); empty when
// none shows. The screen with the tooltip on it is saved to `picture`; how
// the tooltip lays its text out to laidOut, when given.
inline QString ToolTipShown(QWidget* widget, QPoint at, const QString& picture, LaidOut* laidOut = nullptr) {
  // On a real X server the window may not be mapped yet, and a window that is not mapped
  // cannot take the focus: ask again until it is active.
  PumpUntil([widget] {
    if (!widget->isActiveWindow()) widget->activateWindow();
    return widget->isActiveWindow();
  }, 5000);
  // A tooltip hidden stays on screen a moment: none may be left of the last rest.
  QToolTip::hideText();
  PumpUntil([] { return !QToolTip::isVisible(); }, 5000);
  // A focus or activation change still queued would close the tooltip at once:
  // let it come first, and read the tooltip as it is made, before any other event.
  QApplication::processEvents();
  QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &rest);
  const QLabel* tip = ToolTipLabel();
  const QString shown = tip != nullptr ? TextShownBy(*tip) : QString();
  if (laidOut != nullptr) *laidOut = tip != nullptr ? LaidOutBy(*tip) : LaidOut{};
  QApplication::processEvents();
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
