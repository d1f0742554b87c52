#include "desktop_prompt.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace lumero {

namespace {

QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible() && !window->isMinimized()) return window;
  return nullptr;
}

}  // namespace

IPrompt::Button DesktopPrompt::Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) {
  QMessageBox::StandardButtons standard;
  if (buttons & Ok) standard |= QMessageBox::Ok;
  if (buttons & Cancel) standard |= QMessageBox::Cancel;
  if (buttons & Yes) standard |= QMessageBox::Yes;
  if (buttons & No) standard |= QMessageBox::No;
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case Kind::question: icon = QMessageBox::Question; break;
    case Kind::information: icon = QMessageBox::Information; break;
    case Kind::warning: icon = QMessageBox::Warning; break;
    case Kind::error: icon = QMessageBox::Critical; break;
  }
  QWidget* owner = BoxOwner();
  QMessageBox box(icon, title, text, standard, owner);
  // Above an owner that stays on top, such as the splash.
  if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (box.exec()) {
    case QMessageBox::Cancel: return Cancel;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    default: return (buttons & Ok) || buttons == 0 ? Ok : static_cast<Button>(buttons & (~buttons + 1));
  }
}

}  // namespace lumero
