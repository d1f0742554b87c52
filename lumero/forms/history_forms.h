#pragma once
// How the history table is shown (status picture, header, column widths) and
// the forms of a history run: the progress form of the scan and the dialog in
// which the user ticks the rows to update.

#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTableView>

#include "logic/history/history_table.h"
#include "ui_loading_bar_form.h"
#include "ui_select_update_items_form.h"

namespace lumero {

// Shows the question picture in the status cell of a row that failed to load.
class HistoryStatusDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The View or Delete column of the history table: each row's button with its
// picture, drawn in the cell (a folder's row has none), and a click on it
// reported with the cell's index in the view's own model. Thousands of rows
// then hold no widget each.
class HistoryButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  HistoryButtonDelegate(QIcon picture, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where the button of a cell lies: centred, at most 20 pixels each way and
  // a pixel inside the cell on every side.
  static QRect ButtonRect(const QRect& cell);

 signals:
  void clicked(const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QIcon picture_;
  QPersistentModelIndex pressed_;  // the button held down
};

// The history table's header: a column asks for room for the sort arrow
// only while it is the sorted one, so that the eleven columns fit the
// window; a click that sorts a column too narrow for its arrow widens it.
class HistoryHeader : public QHeaderView {
 public:
  explicit HistoryHeader(QWidget* parent = nullptr);

 protected:
  QSize sectionSizeFromContents(int section) const override;
};

// Columns 0 to 8 as wide as their texts and headers, the status column as
// its widest state text, so that none is cut as a run goes on; the View and
// Delete columns 35 pixels. The Name column takes no more than the room the
// others leave in the view, whatever its size (bounded again as it changes):
// a long folder path or name is cut in its middle so that the columns after
// it stay in the view; the cell's tooltip shows it whole.
void FitHistoryColumns(QTableView& view);

// Shown without blocking while the data folders are scanned.
class TfrmLoadingBar : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmLoadingBar(QWidget* owner = nullptr);
  void Progress(int position, int range, const QString& label);
  Ui::TfrmLoadingBar ui;
};

// Shows the rows of the history table; its ticks are the rows' own.
class TfrmSelectUpdateItems : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSelectUpdateItems(QWidget* owner = nullptr);
  // Shows the table's rows, every one ticked.
  void Fill(HistoryTable& table);
  void cmdCheckAllClick();
  void cmdUncheckAllClick();
  Ui::TfrmSelectUpdateItems ui;

 private:
  HistoryTable* table_ = nullptr;
};

}  // namespace lumero
