#include "desktop_prompt.h"

#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>

namespace lumero {

namespace {

QMessageBox::Icon IconOf(IPrompt::Kind kind) {
  switch (kind) {
    case IPrompt::Kind::question: return QMessageBox::Question;
    case IPrompt::Kind::information: return QMessageBox::Information;
    case IPrompt::Kind::warning: return QMessageBox::Warning;
    case IPrompt::Kind::error: return QMessageBox::Critical;
  }
  return QMessageBox::Information;
}

QWidget* MainWindowOnScreen() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible() && !window->isMinimized()) return window;
  return nullptr;
}

QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return MainWindowOnScreen();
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
  QWidget* owner = BoxOwner();
  QMessageBox box(IconOf(kind), title, text, standard, owner);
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

DesktopPrompt::~DesktopPrompt() {
  told_.clear();
  // A widget outlives no application.
  if (QCoreApplication::instance() != nullptr) delete toldOpen_.data();
}

void DesktopPrompt::Tell(Kind kind, const QString& title, const QString& text) {
  told_.push_back({kind, title, text});
  // From the event loop: a box told at the start is owned by the window that shows by then, above it.
  QMetaObject::invokeMethod(&turns_, [this] { ShowTold(); }, Qt::QueuedConnection);
}

void DesktopPrompt::ShowTold() {
  if (!toldOpen_.isNull() || told_.empty()) return;
  if (!quitSeen_) {
    quitSeen_ = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &turns_, [this] {
      told_.clear();
      delete toldOpen_.data();
    });
  }
  const Told next = std::move(told_.front());
  told_.pop_front();
  auto* box = new QMessageBox(IconOf(next.kind), next.title, next.text, QMessageBox::Ok, MainWindowOnScreen());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  FitTitle(*box);
  toldOpen_ = box;
  // Also when its owner takes it along, the next one shows, once that owner is gone.
  QObject::connect(box, &QObject::destroyed, &turns_, [this] {
    toldOpen_ = nullptr;
    QMetaObject::invokeMethod(&turns_, [this] { ShowTold(); }, Qt::QueuedConnection);
  });
  box->show();
}

}  // namespace lumero
