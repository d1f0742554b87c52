#include "forms/screen_fit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace lumero {

namespace {

// A title bar and borders in screen pixels, larger than most window
// managers draw, for a window none of whose frames is known yet.
constexpr QMargins kFrameGuessPixels(4, 32, 4, 8);

// The last frame a window manager put around one of the program's windows.
QMargins& KnownFrame() {
  static QMargins frame;
  return frame;
}

bool Frameless(const QWidget& window) {
  const Qt::WindowFlags flags = window.windowFlags();
  return flags.testFlag(Qt::FramelessWindowHint) || (flags & Qt::WindowType_Mask) == Qt::Popup ||
         (flags & Qt::WindowType_Mask) == Qt::ToolTip || (flags & Qt::WindowType_Mask) == Qt::SplashScreen;
}

QMargins WindowManagersFrame(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

// Moves the outer rectangle (window and frame) inside room: its start at the
// room's start where it is larger.
int Inside(int start, int length, int roomStart, int roomLength) {
  return std::max(roomStart, std::min(start, roomStart + roomLength - length));
}

// Bounds the window's size to its room; returns its frame.
QMargins BoundSize(QWidget& window) {
  const QMargins frame = FrameOf(window);
  const QSize most = RoomOf(window).size().shrunkBy(frame).expandedTo(QSize(1, 1));
  const QSize size = window.size().boundedTo(most).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);
  return frame;
}

void Place(QWidget& window, QPoint centre) {
  const QRect room = RoomOf(window);
  const QMargins frame = BoundSize(window);
  // A window's position is its frame's.
  const QSize outer = window.size().grownBy(frame);
  const int x = Inside(centre.x() - outer.width() / 2, outer.width(), room.x(), room.width());
  const int y = Inside(centre.y() - outer.height() / 2, outer.height(), room.y(), room.height());
  if (QPoint(x, y) != window.pos()) window.move(x, y);
}

QPoint CentreOf(const QWidget& window) {
  return window.pos() + QPoint(window.frameGeometry().width(), window.frameGeometry().height()) / 2;
}

// Fits its window when it is shown: first its size, before the class's own
// placing (a dialog centres on its owner, the main window on the screen),
// then, once it is drawn, its size and place; again when the window
// manager's frame, known only after the window is on screen, is another than
// the one the last fit took.
class ScreenKeeper final : public QObject {
 public:
  explicit ScreenKeeper(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous()) {
      // At first as large as its contents ask, where the screen has the room.
      // Polished only now, they may ask for other room: their layouts' requests
      // (and those these make of the window's) are taken first.
      if (!shownOnce_) {
        for (int round = 0; round < 2; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window_.resize(window_.size().expandedTo(window_.sizeHint()));
      }
      shownOnce_ = true;
      asked_ = window_.size();
      fittedWith_ = BoundSize(window_);
      bounded_ = window_.size();
      exposeDue_ = settling_ = true;
      if (QWindow* handle = window_.windowHandle(); handle != nullptr && handle != watchedHandle_) {
        handle->installEventFilter(this);
        watchedHandle_ = handle;
      }
    } else if (watched == watchedHandle_ && event->type() == QEvent::Expose && exposeDue_ &&
               watchedHandle_->isExposed()) {
      exposeDue_ = false;
      Fit();
    } else if (settling_ && !exposeDue_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                event->type() == QEvent::Expose)) {
      const QMargins frame = WindowManagersFrame(window_);
      if (!frame.isNull() && frame != fittedWith_) Fit();
    }
    return false;
  }

 private:
  void Fit() {
    // Bounded before the frame was known, by a guess larger than it may be: the
    // size asked is taken again where nothing resized the window since.
    if (window_.size() == bounded_ && asked_ != bounded_) window_.resize(asked_);
    fittedWith_ = FrameOf(window_);
    FitOnScreen(window_);
    // Settled once the fit took the window manager's own frame; until then
    // (none yet, or none at all without a window manager) it may still come.
    const QMargins frame = WindowManagersFrame(window_);
    settling_ = !Frameless(window_) && (frame.isNull() || frame != fittedWith_);
    bounded_ = window_.size();
  }

  QWidget& window_;
  QPointer<QWindow> watchedHandle_;
  QMargins fittedWith_;
  QSize asked_, bounded_;  // the size asked when shown, and the window's size after the last bound
  bool shownOnce_ = false;
  bool exposeDue_ = false;
  bool settling_ = false;
};

}  // namespace

QMargins FrameOf(const QWidget& window) {
  if (Frameless(window)) return {};
  const QMargins own = WindowManagersFrame(window);
  if (!own.isNull()) {
    KnownFrame() = own;
    return own;
  }
  // On screen without one: no window manager frames it.
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && handle->isExposed()) return {};
  if (!KnownFrame().isNull()) return KnownFrame();
  const qreal ratio = std::max<qreal>(window.devicePixelRatioF(), 1);
  const auto logical = [ratio](int pixels) { return static_cast<int>(std::ceil(pixels / ratio)); };
  return {logical(kFrameGuessPixels.left()), logical(kFrameGuessPixels.top()), logical(kFrameGuessPixels.right()),
          logical(kFrameGuessPixels.bottom())};
}

QRect RoomOf(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), window.frameGeometry().size());
}

void FitOnScreen(QWidget& window) { Place(window, CentreOf(window)); }

void CentreOnScreen(QWidget& window) { Place(window, RoomOf(window).center()); }

void KeepOnScreen(QWidget& window) { new ScreenKeeper(window); }

}  // namespace lumero
