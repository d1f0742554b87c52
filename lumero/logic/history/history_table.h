#pragma once
// The history-update table: one row per security of the open data folders
// and what each shows. A run sets the rows' states; the table only shows
// them, and the table view only shows the table.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gelvo/records.h"
#include "logic/libraries/library_events.h"
#include "quillon/portfolio.h"

namespace lumero {

enum HistoryState : int {
  kHistoryAwaitingRequest = 0,  // loaded by the scan, not (yet) wanted by a run: "waiting"
  kHistoryAwaitingAnswer = 1,   // wanted by the run, its request out or still to go: "Waiting"
  kHistoryNotFound = 3,
  kHistorySkipped = 4,
  kHistoryDone = 5,
  kHistoryFailed = 6,
  kHistoryLocked = 7,
  kHistoryStopped = 8,
};

// "waiting", "Waiting", "Not Found", "Skipped", "Done", "Failed", "Locked",
// "Stopped"; "status: " and the number for any other state.
QString HistoryStateText(int state);

class HistoryTable;

// One row of the table. Its state changes only through the table's
// SetRowState, so that the table shows every change.
struct HistoryRow {
  int State() const { return state_; }

  SecurityRec security{};
  int key = 1;
  std::string folder;
  QString lastDateText, lastTimeText, firstDateText, firstTimeText;
  int index = 0;  // -1: a row for a data folder that could not be opened
  std::int64_t lastTime = 0;   // Unix seconds
  std::int64_t firstTime = 0;
  bool reloadAll = false;
  bool backward = false;
  QString errorText;  // why it failed: the library's text, or the program's own
  bool dataFault = false;  // it failed in its data folder, not for want of the server's answer
  bool ticked = false;    // chosen for the run
  std::array<QString, 9> cells;  // what the row shows in columns 0 to 8

  bool IsFolderProblem() const { return index < 0; }

 private:
  friend class HistoryTable;
  int state_ = kHistoryAwaitingRequest;
};

class HistoryRun;

class HistoryTable : public QAbstractTableModel {
 public:
  enum Column { kId, kName, kSymbol, kPeriod, kFirstDate, kFirstTime, kLastDate, kLastTime, kStatus, kView, kDelete };
  static constexpr int kColumnCount = 11;
  // True for a status cell that shows the question picture.
  static constexpr int kQuestionRole = Qt::UserRole + 1;
  // True for a View or Delete cell that shows its button: every row but a folder's.
  static constexpr int kButtonRole = Qt::UserRole + 2;

  explicit HistoryTable(QObject* parent = nullptr);
  ~HistoryTable() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Column 0 takes the selection tick.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  const HistoryRow& Row(int row) const { return *rows_.at(static_cast<std::size_t>(row)); }
  int RowOfKey(int key) const;  // -1 when no row has it
  // The row that shows row's security now, also after the table was
  // scanned anew (its own row first); -1 when none does.
  int RowOfSecurity(const HistoryRow& row) const;

  // Rebuilds the rows from every security of the group's portfolios. progress
  // (position, range, label) is told before each security; yield runs every
  // ten securities and lets other events through, with the rows scanned so
  // far in the table.
  void Scan(IMetaStockPortfolioGroup& group, const std::function<void(int, int, const QString&)>& progress = {},
            const std::function<void()>& yield = {});
  // A Failed row naming a data folder that could not be opened, with why in
  // its balloon; it has no security and is never requested.
  void AddFolderProblem(const std::string& folder, const QString& text);
  void SetAllTicked(bool ticked);
  void RemoveRow(int row);

  // A run's ledger alone changes rows once they are scanned: only HistoryRun
  // makes this key, which the calls below ask for.
  class LedgerKey {
    friend class HistoryRun;
    LedgerKey() {}
  };
  // The run's access to a row's request and write times.
  HistoryRow& EditRow(LedgerKey, int row) { return *rows_.at(static_cast<std::size_t>(row)); }
  HistoryRow* EditRowOfKey(LedgerKey, int key);  // null when no row has it
  // The row of the key, when there is one, takes the state and its error
  // text (none: the row shows no reason, as a row written after all).
  void SetRowState(LedgerKey, int key, int state, const QString& errorText = {});
  // Rewrites the status and time cells from the rows' states and times. Only
  // rows new or changed since the last refresh are rewritten and reported, so
  // an answer costs the same however long the table.
  void Refresh();

 private:
  void Changed(const HistoryRow& row) { changed_.push_back(row.key); }
  void RefreshCells(HistoryRow& row) const;
  void Append(std::vector<std::unique_ptr<HistoryRow>>& rows);
  void IndexRows();

  std::vector<std::unique_ptr<HistoryRow>> rows_;
  std::unordered_map<int, int> rowOfKey_;
  std::vector<int> changed_;  // keys of rows to rewrite at the next refresh, repeats allowed
  int nextRowKey_ = 5000;
};

// The period text of a security: its letter, and "-" and the interval for intraday ones ("I-60").
QString PeriodText(const SecurityRec& security);

// A fixed-size text field of a security record, up to its first zero byte.
std::string FieldText(const char* field, std::size_t size);
// Whether two records describe one security (symbol, name, periodicity and
// interval): a row's security is checked again before its file is used.
bool SameSecurity(const SecurityRec& a, const SecurityRec& b);

}  // namespace lumero
