// The order a header click gives the history table's rows, at the scale of a
// user's data folders.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QStringList>
#include <algorithm>
#include <random>
#include <vector>

#include "logic/history/history_sort.h"
#include "logic/history/history_table.h"

namespace lumero {
namespace {

// Rows of cell texts, the history table's columns.
class CellTable final : public QAbstractTableModel {
 public:
  // A valid parent gets zero rows, so the model stays a flat table that holds only top-level rows.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
  // The column count comes from HistoryTable, so the column constants used by the cases index the
  // same cells that the sort model reads.
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : HistoryTable::kColumnCount; }
  // Only display text is served; the sort under test has nothing else to go by in this table.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // QStringList::value gives an empty string for a column the row lacks, not an out-of-range
    // read.
    return rows[std::size_t(index.row())].value(index.column());
  }
  // Changes one cell and emits dataChanged for it alone, the same signal a run's status updates
  // send to the sort model.
  void SetCell(int row, int column, const QString& text) {
    rows[std::size_t(row)][column] = text;
    emit dataChanged(index(row, column), index(row, column));
  }
  // The tests fill the rows directly before attaching the sort model, so no insertion signals are
  // needed.
  std::vector<QStringList> rows;
};

// Reads the display text of every row through the given model, so for the sort model it returns
// the rows in their sorted order.
QStringList Column(const QAbstractItemModel& model, int column) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
  return texts;
}

// Each case lists a column's texts already in ascending order. The names sort without regard to
// case and by the numbers inside them ("5 min" before "15 min"). The date column sorts by
// HistoryDateKey, so "--:--:--" (-1) comes first and "19010101" comes before "31.12.2015".
TEST(HistorySort, EachColumnSortsByWhatItShows) {
  const struct {
    int column;
    QStringList sorted;  // ascending
  } cases[] = {
      {HistoryTable::kId, {"1", "2", "10", "100", "3000"}},
      {HistoryTable::kName, {"Gazprom", "sberbank 5 min", "Sberbank 15 min", "Sberbank 60 min"}},
      {HistoryTable::kName, {"Аэрофлот", "газпром", "Сбербанк"}},
      {HistoryTable::kPeriod, {"D", "I-1", "I-5", "I-15", "I-60", "M", "W"}},
      // A security without bars shows its stored dates as numbers, and no bar none.
      {HistoryTable::kLastDate, {"--:--:--", "19010101", "31.12.2015", "01.05.2016", "04.05.2016", "20160505"}},
      {HistoryTable::kLastTime, {"--:--", "09:30:00", "10:05:00", "23:00:00"}},
      {HistoryTable::kStatus, {"Done", "Failed", "Not Found", "waiting"}},
  };
  // A fixed seed makes the shuffled input the same on every run.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    // Names the failing case by its expected order.
    SCOPED_TRACE(c.sorted.join(' ').toStdString());
    CellTable table;
    // The rows go in shuffled and then reversed, so the expected order can come only from the
    // sort.
    QStringList shuffled = c.sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::reverse(shuffled.begin(), shuffled.end());
    for (const QString& text : shuffled) {
      QStringList row;
      // Every other column is left empty, so only the tested column can decide the order.
      for (int column = 0; column < HistoryTable::kColumnCount; ++column) row << QString();
      row[c.column] = text;
      table.rows.push_back(row);
    }
    HistorySortModel sorted;
    sorted.setSourceModel(&table);
    sorted.sort(c.column, Qt::AscendingOrder);
    EXPECT_EQ(Column(sorted, c.column), c.sorted);
    // No case has equal texts, so the descending order must be the exact reverse of the ascending
    // one.
    sorted.sort(c.column, Qt::DescendingOrder);
    QStringList descending = c.sorted;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Column(sorted, c.column), descending);
  }
}

// The source table carries a tick that the selection dialog uses; the sort model must hide the
// tick's check state and checkable flag, and still pass through selection, display text and
// tooltip.
TEST(HistorySort, TheMainWindowsTableShowsNoSelectionTicksAndKeepsEverythingElse) {
  HistoryTable table;
  table.AddFolderProblem("/data/Old", QStringLiteral("File read or write error - -122"));
  table.SetAllTicked(true);
  const QModelIndex id = table.index(0, HistoryTable::kId);
  ASSERT_EQ(id.data(Qt::CheckStateRole), QVariant(Qt::Checked)) << "the selection dialog's tick";
  ASSERT_TRUE(table.flags(id) & Qt::ItemIsUserCheckable);

  HistorySortModel shown;
  shown.setSourceModel(&table);
  const QModelIndex shownId = shown.index(0, HistoryTable::kId);
  // An invalid QVariant means the view draws no check box at all.
  EXPECT_FALSE(shownId.data(Qt::CheckStateRole).isValid());
  EXPECT_FALSE(shown.flags(shownId) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(shown.flags(shownId) & Qt::ItemIsSelectable);
  EXPECT_EQ(shownId.data().toString(), QStringLiteral("1"));
  // The folder problem's text reaches the main window as the status cell's tooltip.
  EXPECT_EQ(shown.index(0, HistoryTable::kStatus).data(Qt::ToolTipRole).toString(),
            QStringLiteral("File read or write error - -122"));
}

// HistoryDateKey turns "dd.mm.yyyy" into yyyymmdd ("04.05.2016" gives 20160504). It keeps a plain
// number as it is ("20160504" and "0"), and gives -1 for a missing bar, an empty cell, a short
// form or letters.
TEST(HistorySort, DateCellsReadAsTheirDay) {
  const std::pair<const char*, long long> cases[] = {
      {"04.05.2016", 20160504}, {"20160504", 20160504}, {"0", 0},  {"--:--:--", -1},
      {"", -1},                 {"4.5", -1},            {"aa.bb.cccc", -1},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(HistoryDateKey(QString::fromLatin1(text)), key) << text;
}

// Thousands of securities: statuses change with every answer of a run while
// the rows stay where the last click put them; the next click sorts again.
TEST(HistorySort, RowsKeepTheirPlaceWhileStatusesChangeUntilTheNextClick) {
  // Row count at the scale named in the test's comment; rows get IDs 1 to 3000 in scan order.
  constexpr int kRows = 3000;
  CellTable table;
  for (int i = 0; i < kRows; ++i) {
    QStringList row;
    for (int column = 0; column < HistoryTable::kColumnCount; ++column) row << QString();
    row[HistoryTable::kId] = QString::number(i + 1);
    row[HistoryTable::kStatus] = QStringLiteral("Waiting");
    table.rows.push_back(row);
  }
  HistorySortModel sorted;
  sorted.setSourceModel(&table);
  // Every status is "Waiting", so the sort has only ties to order and must keep the source order:
  // ID 1 first.
  sorted.sort(HistoryTable::kStatus, Qt::AscendingOrder);
  const QStringList before = Column(sorted, HistoryTable::kId);
  EXPECT_EQ(before.first(), QStringLiteral("1")) << "equal statuses keep the scan's order";

  // Answers arrive from the last row up: each would move to the top of a live sort.
  for (int row = kRows - 1; row >= kRows / 2; --row) table.SetCell(row, HistoryTable::kStatus, QStringLiteral("Done"));
  // The status changes emit dataChanged, yet the sorted order must be the same as before them, so
  // the sort model does not re-sort on data changes.
  EXPECT_EQ(Column(sorted, HistoryTable::kId), before);

  // A second explicit sort puts "Done" before "Waiting". Within each status the source order
  // holds, so IDs 1501 to 3000 lead, followed by IDs 1 to 1500, and the first ID is kRows / 2 + 1
  // = 1501.
  sorted.sort(HistoryTable::kStatus, Qt::AscendingOrder);
  const QStringList after = Column(sorted, HistoryTable::kId);
  EXPECT_EQ(after.first(), QString::number(kRows / 2 + 1));
  EXPECT_EQ(Column(sorted, HistoryTable::kStatus).first(), QStringLiteral("Done"));
  EXPECT_EQ(Column(sorted, HistoryTable::kStatus).last(), QStringLiteral("Waiting"));
}

}  // namespace
}  // namespace lumero
