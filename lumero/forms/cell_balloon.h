#pragma once
// Balloons over the cells of a table view, in place of plain tooltips: a cell
// that has a tooltip shows, while the pointer rests on it, a balloon whose
// title is the cell's own text, beside an icon, above the tooltip's text.

#include <QFrame>
#include <QIcon>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyle>
#include <QTimer>

class QAbstractItemView;
class QLabel;

namespace lumero {

// The balloon itself; its parts are named balloonIcon, balloonTitle and balloonText.
class CellBalloon : public QFrame {
  Q_OBJECT

 public:
  CellBalloon(const QIcon& icon, const QString& title, const QString& text, QWidget* parent);
  QLabel* icon = nullptr;
  QLabel* title = nullptr;
  QLabel* text = nullptr;
};

class CellBalloons : public QObject {
  Q_OBJECT

 public:
  // The view's cells show their balloons with that icon from now on; the
  // view owns this object.
  CellBalloons(QAbstractItemView* view, QStyle::StandardPixmap icon);

  // The balloon on screen, or null.
  CellBalloon* Shown() const { return balloon_; }
  // A balloon stays this long unless the pointer leaves its cell first.
  static constexpr int kShownMs = 15000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(const QModelIndex& index, const QPoint& at);
  void Hide();

  QAbstractItemView* view_;
  QWidget* viewport_;
  QIcon icon_;
  QPointer<CellBalloon> balloon_;
  QPersistentModelIndex cell_;  // the cell of the balloon shown
  QTimer lifetime_;
};

}  // namespace lumero
