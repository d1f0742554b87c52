#pragma once
// The main window's history view as a user meets it: the cell where the view
// shows a cell of the table (the view shows the rows in its sort order), a
// click in it, the pointer resting on it, and the cell as the view draws it.

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTest>

#include "forms/main_form.h"

namespace lumero::test {

// Where the view shows the cell of the table's row; invalid when nowhere.
inline QModelIndex HistoryViewIndex(TfrmMain& window, int row, int column) {
  const auto* order = qobject_cast<const QSortFilterProxyModel*>(window.ui.tableHistory->model());
  return order != nullptr ? order->mapFromSource(window.historyTable.index(row, column)) : QModelIndex();
}

// Scrolls the cell into sight and clicks its middle with the left button.
inline void ClickCell(QAbstractItemView& view, const QModelIndex& index) {
  view.scrollTo(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

// Rests the pointer on the cell: the view's tooltip event there.
inline void RestOn(QAbstractItemView& view, const QModelIndex& index) {
  const QPoint at = view.visualRect(index).center();
  QHelpEvent rest(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &rest);
}

// The cell as the view draws it, scrolled into sight.
inline QImage CellPicture(QAbstractItemView& view, const QModelIndex& index) {
  view.scrollTo(index);
  return view.viewport()->grab(view.visualRect(index)).toImage();
}

// Whether a drawn cell shows a picture: more colours than a plain cell's
// background and grid line.
inline bool ShowsAPicture(const QImage& cell) {
  QSet<QRgb> colours;
  for (int y = 0; y < cell.height(); ++y)
    for (int x = 0; x < cell.width(); ++x) colours.insert(cell.pixel(x, y));
  return colours.size() > 8;
}

}  // namespace lumero::test
