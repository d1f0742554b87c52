/*
 * Qt table model over a vector of rows, each holding the symbol, optional price decimals and the
 * display text of every column. Mutators write cell texts and then call Changed, which emits
 * dataChanged over the touched column range. AppendRow wraps the push_back in
 * beginInsertRows/endInsertRows so views see the new row. data and headerData only read the stored
 * texts.
 */
#include "logic/online/online_table.h"

#include <algorithm>

#include "logic/text/ansi_text.h"
#include "logic/text/number_text.h"

namespace lumero {

// With 15 decimals the text has 10; with -3 it has none.
QString PriceText(double price, std::optional<int> decimals) {
  // The broker's decimal count comes from the wire: a huge or negative one must not make a huge text.
  return QString::number(price, 'f', std::clamp(decimals.value_or(0), 0, 10));
}

// A linear scan with exact, case-sensitive comparison.
int OnlineTable::FindRow(const std::string& symbol) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].symbol == symbol) return static_cast<int>(i);
  return -1;
}

// The limit is checked before beginInsertRows, so a full table leaves the view untouched. The new
// row's index is the old size.
int OnlineTable::AppendRow(const std::string& symbol) {
  if (rows_.size() >= kMaxRows) return -1;
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  Row added;
  added.symbol = symbol;
  added.cells[kSymbol] = AnsiToQString(symbol);
  rows_.push_back(std::move(added));
  endInsertRows();
  return row;
}

// The id is shown as unsigned. The decimals apply to later prices only; the current Last text is
// not reformatted.
void OnlineTable::SetInstrument(int row, int id, int decimals) {
  if (row < 0 || row >= rowCount()) return;
  rows_[row].cells[kId] = QString::number(static_cast<unsigned>(id));
  rows_[row].decimals = decimals;
  Changed(row, kId, kId);
}

void OnlineTable::AddTrade(int row, double price, unsigned quantity, const platform::SYSTEMTIME& time) {
  if (row < 0 || row >= rowCount()) return;
  Row& r = rows_[row];
  // A count that is not a number ("Not found!") starts again from 0.
  const long ticks = ReadLong(r.cells[kTicks].toStdString());
  // A count of 4 becomes 5; after "Not found!" ReadLong gives 0, so the next trade shows 1.
  r.cells[kTicks] = QString::number(static_cast<int>(ticks + 1));
  r.cells[kLast] = PriceText(price, r.decimals);
  r.cells[kVolume] = QString::number(quantity);
  // Day-month-year order, for example 05-03-2024 10:07:09.
  r.cells[kTime] = QString::asprintf("%02d-%02d-%04d %02d:%02d:%02d", time.wDay, time.wMonth, time.wYear, time.wHour,
                                     time.wMinute, time.wSecond);
  // The range from kTicks to kTime covers the four trade columns.
  Changed(row, kTicks, kTime);
}

// The mark stays until the next AddTrade overwrites the count.
void OnlineTable::MarkNotFound(const std::string& symbol) {
  const int row = FindRow(symbol);
  if (row < 0) return;
  rows_[row].cells[kTicks] = QStringLiteral("Not found!");
  Changed(row, kTicks, kTicks);
}

QString OnlineTable::Text(int row, int column) const {
  // An out-of-range cell gives an empty text, not an assertion.
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return {};
  return rows_[row].cells[column];
}

int OnlineTable::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OnlineTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant OnlineTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return Text(index.row(), index.column());
}

QVariant OnlineTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1.
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const headers[kColumnCount] = {"id", "SECCODE", "Ticks Count", "Last", "Volume", "Time"};
  return section >= 0 && section < kColumnCount ? QVariant(QString::fromLatin1(headers[section])) : QVariant();
}

void OnlineTable::Changed(int row, int first, int last) { emit dataChanged(index(row, first), index(row, last)); }

}  // namespace lumero
