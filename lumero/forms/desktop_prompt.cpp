#include "desktop_prompt.h"

#include <QApplication>
#include <QGridLayout>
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

// A window manager cuts a title wider than the box's title bar leaves room
// for beside its own buttons: the box is made wide enough for its title.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = box.font();
  font.setBold(true);
  const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsWidth;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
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
  FitTitle(box);
  switch (box.exec()) {
    case QMessageBox::Cancel: return Cancel;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    default: return (buttons & Ok) || buttons == 0 ? Ok : static_cast<Button>(buttons & (~buttons + 1));
  }
}

}  // namespace lumero
