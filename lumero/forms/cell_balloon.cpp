/*
 * Replaces a view's plain cell tooltips with balloons by filtering its viewport's events. A
 * tooltip event over a cell with tooltip text builds a CellBalloon with an icon, a bold title
 * taken from the cell's display text, and the wrapped tooltip text. The balloon is placed below
 * the pointer, kept on the screen, and the event is swallowed. Moving to another cell, leaving,
 * hiding, clicking, scrolling, or the single-shot lifetime timer calls Hide, which schedules
 * deletion; Show hides first, so at most one balloon exists.
 */
#include "forms/cell_balloon.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

#include "forms/plain_text.h"

namespace lumero {

CellBalloon::CellBalloon(const QIcon& picture, const QString& titleText, const QString& bodyText, QWidget* parent)
    : QFrame(parent, Qt::ToolTip) {
  setObjectName(QStringLiteral("cellBalloon"));
  setFrameShape(QFrame::Box);
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setAutoFillBackground(true);
  // Twice the style's small icon size, e.g. 16 gives a 32-pixel icon.
  const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * 2;
  icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("balloonIcon"));
  icon->setPixmap(picture.pixmap(QSize(side, side), devicePixelRatio()));
  icon->setAlignment(Qt::AlignTop);
  title = new QLabel(titleText, this);
  title->setObjectName(QStringLiteral("balloonTitle"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  MakePlain(*title);
  text = new QLabel(bodyText, this);
  text->setObjectName(QStringLiteral("balloonText"));
  MakePlain(*text);
  text->setWordWrap(true);
  // A short text keeps to one line; a long library text wraps instead of running off the screen.
  const int widest = fontMetrics().averageCharWidth() * 60;
  text->setMinimumWidth(std::min(fontMetrics().horizontalAdvance(bodyText) + 1, widest));
  text->setMaximumWidth(widest);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setHorizontalSpacing(8);
  // The icon spans both rows, left of the title and the text.
  layout->addWidget(icon, 0, 0, 2, 1);
  layout->addWidget(title, 0, 1);
  layout->addWidget(text, 1, 1);
}

CellBalloons::CellBalloons(QAbstractItemView* view, QStyle::StandardPixmap icon)
    : QObject(view), view_(view), viewport_(view->viewport()), icon_(view->style()->standardIcon(icon)) {
  // Installed first, the cells' plain tooltips come after the balloons.
  ShowCellsPlain(*view);
  viewport_->installEventFilter(this);
  // Without tracking, MouseMove would arrive only while a button is held, and a balloon would not
  // hide when the pointer reaches another cell.
  viewport_->setMouseTracking(true);
  lifetime_.setSingleShot(true);
  lifetime_.setInterval(kShownMs);
  connect(&lifetime_, &QTimer::timeout, this, &CellBalloons::Hide);
}

bool CellBalloons::eventFilter(QObject* watched, QEvent* event) {
  // The viewport's last events come while the view is half destroyed: only
  // the pointer's events, which never come then, ask the view.
  if (watched != viewport_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = view_->indexAt(help->pos());
      // No tooltip text: any balloon goes, and the event continues unhandled.
      if (index.data(Qt::ToolTipRole).toString().isEmpty()) {
        Hide();
        return false;
      }
      // Over the same cell with a balloon already up, nothing is rebuilt and the lifetime timer is
      // not restarted.
      if (balloon_ == nullptr || cell_ != index) Show(index, help->globalPos());
      return true;  // no plain tooltip beside the balloon
    }
    case QEvent::MouseMove:
      if (balloon_ != nullptr && view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != cell_)
        Hide();
      break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      Hide();
      break;
    default:
      break;
  }
  return false;
}

void CellBalloons::Show(const QModelIndex& index, const QPoint& at) {
  Hide();
  // Parented to the view but a Qt::ToolTip window, so it is moved in global screen coordinates.
  balloon_ = new CellBalloon(icon_, index.data(Qt::DisplayRole).toString(), index.data(Qt::ToolTipRole).toString(),
                             view_);
  cell_ = index;
  balloon_->adjustSize();
  // Below the pointer, as a tooltip, and whole on the screen.
  QRect place(at + QPoint(2, 16), balloon_->size());
  if (const QScreen* screen = view_->screen()) {
    const QRect room = screen->availableGeometry();
    if (place.right() > room.right()) place.moveRight(room.right());
    // Overflowing the bottom flips it above the pointer. At y=1000 with a screen bottom at 1050
    // and a height of 80, it would span 1016 to 1095, so its bottom moves to 996.
    if (place.bottom() > room.bottom()) place.moveBottom(at.y() - 4);
    if (place.left() < room.left()) place.moveLeft(room.left());
    if (place.top() < room.top()) place.moveTop(room.top());
  }
  balloon_->move(place.topLeft());
  balloon_->show();
  lifetime_.start();
}

void CellBalloons::Hide() {
  lifetime_.stop();
  cell_ = QPersistentModelIndex();
  // balloon_ is a QPointer, so a balloon already deleted by its parent also reads as null here.
  if (balloon_ == nullptr) return;
  balloon_->hide();
  balloon_->deleteLater();
  balloon_ = nullptr;
}

}  // namespace lumero
