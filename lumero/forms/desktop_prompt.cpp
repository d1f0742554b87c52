#include "desktop_prompt.h"

#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "forms/plain_text.h"
#include "forms/screen_fit.h"
#include "logic/text/log_line.h"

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

QWidget* WidgetOf(const QObject* object) {
  return object != nullptr && object->isWidgetType() ? static_cast<QWidget*>(const_cast<QObject*>(object)) : nullptr;
}

QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) return modal;
  return MainWindowOnScreen();
}

// A window manager cuts a title wider than the box's title bar leaves room
// for beside its own buttons: the box is made wide enough for its title, up
// to two thirds of the screen.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = box.font();
  font.setBold(true);
  int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsWidth;
  if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width() * 2 / 3);
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// The box keeps as much of its text as its screen has the room for: at a
// large scale factor fewer lines (then fewer characters) than its bounds,
// the whole text among its details. Fitted again as its size changes (its
// details shown), and then moved inside the screen.
class BoxOnScreen final : public QObject {
 public:
  BoxOnScreen(QMessageBox& box, IPrompt::Box shown) : QObject(&box), box_(box), shown_(std::move(shown)) {
    box.installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // The box sizes itself to its text as it shows and as its details show.
    if (event->type() == QEvent::Resize && box_.isVisible() && !fitting_) Fit();
    return false;
  }

 private:
  bool TooTall() const {
    const QMargins frame = FrameOf(box_);
    return box_.height() + frame.top() + frame.bottom() > RoomOf(box_).height();
  }
  void Fit() {
    fitting_ = true;
    while (TooTall() && characters_ > kMinCharacters) {
      if (lines_ > 1)
        --lines_;
      else
        characters_ /= 2;
      const BoxTexts texts = BoundedBox(shown_.title, shown_.text, shown_.details, lines_, characters_);
      box_.setText(texts.text);
      if (box_.detailedText() != texts.details) box_.setDetailedText(texts.details);
    }
    // Placed by its showing (centred on its owner, then fitted); moved only when it grows on screen.
    if (const QWindow* shown = box_.windowHandle(); shown != nullptr && shown->isExposed()) FitOnScreen(box_);
    fitting_ = false;
  }

  static constexpr int kMinCharacters = 40;
  QMessageBox& box_;
  const IPrompt::Box shown_;
  int lines_ = kMaxBoxTextLines;
  int characters_ = kMaxBoxTextCharacters;
  bool fitting_ = false;
};

IPrompt::Button AnswerOf(int result, unsigned buttons) {
  switch (result) {
    case QMessageBox::Cancel: return IPrompt::Cancel;
    case QMessageBox::Yes: return IPrompt::Yes;
    case QMessageBox::No: return IPrompt::No;
    case QMessageBox::Ok: return IPrompt::Ok;
    default: break;
  }
  return (buttons & IPrompt::Ok) || buttons == 0 ? IPrompt::Ok : static_cast<IPrompt::Button>(buttons & (~buttons + 1));
}

}  // namespace

DesktopBoxes::~DesktopBoxes() { CloseOpen(); }

void DesktopBoxes::CloseOpen() {
  ++generation_;  // boxes not yet on screen never show
  // A widget outlives no application.
  std::vector<QPointer<QMessageBox>> open;
  open.swap(open_);
  if (QCoreApplication::instance() != nullptr)
    for (const QPointer<QMessageBox>& box : open) delete box.data();
}

void DesktopBoxes::Show(const IPrompt::Box& shown, bool, const QObject* over,
                        std::function<void(IPrompt::Button)> answered) {
  if (!quitSeen_) {
    quitSeen_ = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context_, [this] {
      if (onQuit) onQuit();
      CloseOpen();
    });
  }
  // From the event loop: a box told at the start, or inside a dialog's OK, is
  // owned by what is on screen by then, above it.
  QMetaObject::invokeMethod(
      &context_,
      [this, shown, generation = generation_, dialog = QPointer<QWidget>(WidgetOf(over)),
       answered = std::move(answered)]() mutable {
        if (generation == generation_) Open(shown, dialog.data(), std::move(answered));
      },
      Qt::QueuedConnection);
}

void DesktopBoxes::Open(const IPrompt::Box& shown, QWidget* over, std::function<void(IPrompt::Button)> answered) {
  QMessageBox::StandardButtons standard;
  if (shown.buttons & IPrompt::Ok) standard |= QMessageBox::Ok;
  if (shown.buttons & IPrompt::Cancel) standard |= QMessageBox::Cancel;
  if (shown.buttons & IPrompt::Yes) standard |= QMessageBox::Yes;
  if (shown.buttons & IPrompt::No) standard |= QMessageBox::No;
  if (standard == QMessageBox::NoButton) standard = QMessageBox::Ok;
  QWidget* owner = over != nullptr && over->isVisible() ? over : BoxOwner();
  const BoxTexts texts = BoundedBox(shown.title, shown.text, shown.details);
  auto* box = NewPlainBox(IconOf(shown.kind), texts.title, texts.text, standard, owner, texts.details);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to its owner's window only: the tray, and a window of the program
  // that is not its owner, go on while it waits.
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
  // Above an owner that stays on top, such as the splash.
  if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
  FitTitle(*box);
  KeepOnScreen(*box);
  new BoxOnScreen(*box, shown);
  std::erase_if(open_, [](const QPointer<QMessageBox>& gone) { return gone.isNull(); });
  open_.push_back(box);
  // Answered once: by a button, or as closed without one when its owner takes it along.
  auto once = std::make_shared<std::function<void(IPrompt::Button)>>(std::move(answered));
  const unsigned buttons = shown.buttons;
  // The answer is acted on from the event loop, once the box is done with its
  // click: what it sets off (a run, a dialog of its own, a loop that lets
  // events through) may delete the box, which Qt must not do while in its
  // own click.
  QObject::connect(box, &QDialog::finished, box, [this, once, buttons](int result) {
    if (auto call = std::exchange(*once, nullptr))
      QMetaObject::invokeMethod(
          &context_, [call = std::move(call), answer = AnswerOf(result, buttons)] { call(answer); },
          Qt::QueuedConnection);
  });
  QObject::connect(box, &QObject::destroyed, &context_, [once, buttons] {
    if (auto call = std::exchange(*once, nullptr)) call(IPrompt::Escape(buttons));
  });
  box->show();
}

void DesktopBoxes::Raise(const std::vector<const QObject*>& dialogs) {
  // A window shown again comes above what it had open; the window system keeps no order for them.
  std::vector<QWidget*> raised;
  for (const QObject* dialog : dialogs)
    if (QWidget* widget = WidgetOf(dialog); widget != nullptr && widget->isVisible()) raised.push_back(widget);
  for (const QPointer<QMessageBox>& box : open_)
    if (!box.isNull() && box->isVisible()) raised.push_back(box.data());
  // A modal window the program opened over them (a folder chooser) stays on top.
  if (QWidget* modal = QApplication::activeModalWidget();
      modal != nullptr && modal->isVisible() && std::find(raised.begin(), raised.end(), modal) == raised.end())
    raised.push_back(modal);
  for (QWidget* window : raised) window->raise();
  if (!raised.empty()) raised.back()->activateWindow();
}

}  // namespace lumero
