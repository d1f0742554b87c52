#pragma once
// The order that a click on a column header of the history table gives its
// rows: row numbers and dates by value, other texts as the desktop's language
// sorts them with the numbers inside by value ("I-5" before "I-60"). Rows
// keep that order while their statuses change; the next click sorts again.

#include <QCollator>
#include <QSortFilterProxyModel>

namespace lumero {

class HistorySortModel : public QSortFilterProxyModel {
 public:
  explicit HistorySortModel(QObject* parent = nullptr);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QCollator collator_;
};

// The sort value of a date cell: "04.05.2016" and the stored form 20160504
// both give 20160504; any other text (no bar) gives -1.
long long HistoryDateKey(const QString& text);

}  // namespace lumero
