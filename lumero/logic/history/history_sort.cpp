#include "logic/history/history_sort.h"

#include "logic/history/history_table.h"

namespace lumero {

HistorySortModel::HistorySortModel(QObject* parent)
    // The C locale compares code points and knows no numbers in texts: a desktop without a language sorts as English.
    : QSortFilterProxyModel(parent),
      collator_(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale()) {
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  // A run changes every row's cells for each answer: a sort there would move
  // the rows under the user's eyes and cost the whole table each time.
  setDynamicSortFilter(false);
}

QVariant HistorySortModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::CheckStateRole) return {};
  return QSortFilterProxyModel::data(index, role);
}

Qt::ItemFlags HistorySortModel::flags(const QModelIndex& index) const {
  return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsUserCheckable;
}

long long HistoryDateKey(const QString& text) {
  bool ok = false;
  if (const long long stored = text.toLongLong(&ok); ok) return stored;
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 3) return -1;
  bool day = false, month = false, year = false;
  const long long key = parts[2].toLongLong(&year) * 10000 + parts[1].toLongLong(&month) * 100 + parts[0].toLongLong(&day);
  return day && month && year ? key : -1;
}

bool HistorySortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QString a = left.data().toString(), b = right.data().toString();
  switch (left.column()) {
    case HistoryTable::kId: return a.toLongLong() < b.toLongLong();
    case HistoryTable::kFirstDate:
    case HistoryTable::kLastDate: return HistoryDateKey(a) < HistoryDateKey(b);
    default: return collator_.compare(a, b) < 0;
  }
}

}  // namespace lumero
