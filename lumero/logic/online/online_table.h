#pragma once
// The online table: one row per symbol a live-link client asked for, with the
// instrument id, the number of trades received and the last trade. Rows are
// never removed; the table holds at most kMaxRows of them. The view only shows it.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_time.h"

namespace lumero {

// The price with the instrument's decimals, clamped to 0..10 (none known: no fraction).
QString PriceText(double price, std::optional<int> decimals);

class OnlineTable final : public QAbstractTableModel {
 public:
  enum Column : int { kId, kSymbol, kTicks, kLast, kVolume, kTime, kColumnCount };
  // Any local program may ask the quote server for symbols: the table stays bounded.
  static constexpr int kMaxRows = 1000;

  // The row of the symbol (exact text), or -1.
  int FindRow(const std::string& symbol) const;
  // A new row showing the symbol; -1 when the table is full.
  int AppendRow(const std::string& symbol);
  // The row's id and the decimals its prices are shown with from now on.
  void SetInstrument(int row, int id, int decimals);
  // One more trade: ticks plus one, its price, quantity and time (calendar fields as given).
  void AddTrade(int row, double price, unsigned quantity, const platform::SYSTEMTIME& time);
  // "Not found!" in the Ticks Count of the symbol's row, when it has one.
  void MarkNotFound(const std::string& symbol);

  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    std::string symbol;
    std::optional<int> decimals;
    std::array<QString, kColumnCount> cells;
  };
  void Changed(int row, int first, int last);

  std::vector<Row> rows_;
};

}  // namespace lumero
