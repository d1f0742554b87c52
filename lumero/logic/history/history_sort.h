#pragma once
// The history table as the main window shows it. The order that a click on
// a column header gives its rows: row numbers and dates by value, other texts
// as the desktop's language sorts them with the numbers inside by value ("I-5"
// before "I-60"). Rows keep that order while their statuses change; the next
// click sorts again. The rows' selection ticks are the selection dialog's and
// do not show here.

#include <QCollator>
#include <QSortFilterProxyModel>

namespace lumero {

class HistorySortModel : public QSortFilterProxyModel {
 public:
  explicit HistorySortModel(QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QCollator collator_;
};

// The sort value of a date cell: "04.05.2016" and the stored form 20160504
// both give 20160504; any other text (no bar) gives -1.
long long HistoryDateKey(const QString& text);

}  // namespace lumero
