#include "forms/history_forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>

namespace lumero {

void HistoryStatusDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.data(HistoryTable::kQuestionRole).toBool()) return;
  const QWidget* widget = option->widget;
  option->icon = (widget != nullptr ? widget->style() : QApplication::style())->standardIcon(QStyle::SP_MessageBoxQuestion);
  option->features |= QStyleOptionViewItem::HasDecoration;
}

TfrmLoadingBar::TfrmLoadingBar(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(false);
}

void TfrmLoadingBar::Progress(int position, int range, const QString& label) {
  ui.prb1->setRange(0, range);
  ui.prb1->setValue(position);
  ui.lblLoad->setText(label);
}

TfrmSelectUpdateItems::TfrmSelectUpdateItems(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  // The numeric keypad's plus and minus tick and untick every row.
  ui.actSelectAll->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
  ui.actDeselectAll->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
  addActions({ui.actSelectAll, ui.actDeselectAll, ui.actCancel});
  connect(ui.actSelectAll, &QAction::triggered, this, &TfrmSelectUpdateItems::cmdCheckAllClick);
  connect(ui.actDeselectAll, &QAction::triggered, this, &TfrmSelectUpdateItems::cmdUncheckAllClick);
  connect(ui.cmdCheckAll, &QPushButton::clicked, ui.actSelectAll, &QAction::trigger);
  connect(ui.cmdUncheckAll, &QPushButton::clicked, ui.actDeselectAll, &QAction::trigger);
  connect(ui.actCancel, &QAction::triggered, this, [this] { done(2); });
  connect(ui.cmdCancel, &QPushButton::clicked, ui.actCancel, &QAction::trigger);
  connect(ui.cmdOk, &QPushButton::clicked, this, [this] { done(1); });
  ui.table->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.table->verticalHeader()->hide();
  ui.cmdOk->setFocus();
}

void TfrmSelectUpdateItems::Fill(HistoryTable& table) {
  table_ = &table;
  ui.table->setModel(&table);
  ui.table->setColumnHidden(HistoryTable::kView, true);
  ui.table->setColumnHidden(HistoryTable::kDelete, true);
  ui.table->setItemDelegateForColumn(HistoryTable::kStatus, new HistoryStatusDelegate(ui.table));
  ui.table->resizeColumnsToContents();
  cmdCheckAllClick();
}

void TfrmSelectUpdateItems::cmdCheckAllClick() {
  if (table_ != nullptr) table_->SetAllTicked(true);
}

void TfrmSelectUpdateItems::cmdUncheckAllClick() {
  if (table_ != nullptr) table_->SetAllTicked(false);
}

}  // namespace lumero
