/*
 * Builds and serves the history-update table model. Scan walks every portfolio of a group and
 * opens each security file. It turns the file's first and last stored bars into cells, status and
 * Unix times, and appends rows in batches so the view fills while scanning. Rows are owned through
 * unique_ptr in rows_ and found by a stable key through rowOfKey_, which Append and IndexRows keep
 * in step with row positions. State changes only queue the row's key in changed_; Refresh later
 * rewrites the queued rows' cells and emits one dataChanged per run of neighbouring rows.
 */
#include "logic/history/history_table.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/history/exchange_time.h"

namespace lumero {
namespace {

// The texts and Unix time of a stored bar, its date and time read as UTC.
struct BarStamp {
  // Display texts in the form dd.mm.yyyy and hh:mm:ss.
  QString date, time;
  std::int64_t unix = 0;
};

// Splits the packed date into day, month and year (20160504 gives 4, 5 and 2016) and the packed
// time into hour and minute; seconds always show as 00 and the zeroed tm leaves them 0. timegm
// reads the fields as UTC, so the Unix time does not depend on the computer's time zone.
BarStamp StampOf(const PriceRec& r) {
  BarStamp s;
  const int day = r.date % 100, month = r.date % 10000 / 100, year = r.date / 10000;
  const int hour = r.time / 100000, minute = r.time % 100000 / 1000;
  s.date = QString::asprintf("%02d.%02d.%04d", day, month, year);
  s.time = QString::asprintf("%02d:%02d:%02d", hour, minute, 0);
  std::tm cal{};
  cal.tm_year = year - 1900;
  cal.tm_mon = month - 1;
  cal.tm_mday = day;
  cal.tm_hour = hour;
  cal.tm_min = minute;
  s.unix = timegm(&cal);
  return s;
}


}  // namespace

// strnlen stops at size, so a field filled to its end without a zero byte still yields at most
// size characters.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

bool SameSecurity(const SecurityRec& a, const SecurityRec& b) {
  return a.periodicity == b.periodicity && a.interval == b.interval &&
         FieldText(a.symbol, sizeof a.symbol) == FieldText(b.symbol, sizeof b.symbol) &&
         FieldText(a.name, sizeof a.name) == FieldText(b.name, sizeof b.name);
}

// Any state outside the enum shows with its number rather than as an empty cell.
QString HistoryStateText(int state) {
  switch (state) {
    case kHistoryAwaitingRequest: return QStringLiteral("waiting");
    case kHistoryAwaitingAnswer: return QStringLiteral("Waiting");
    case kHistoryNotFound: return QStringLiteral("Not Found");
    case kHistorySkipped: return QStringLiteral("Skipped");
    case kHistoryDone: return QStringLiteral("Done");
    case kHistoryFailed: return QStringLiteral("Failed");
    case kHistoryLocked: return QStringLiteral("Locked");
    case kHistoryStopped: return QStringLiteral("Stopped");
    default: return QStringLiteral("состояние %1").arg(state);
  }
}

// Only periodicity 'I' adds the interval: 'I' with interval 60 gives "I-60", while 'D' gives just
// "D".
QString PeriodText(const SecurityRec& security) {
  QString text = QString::asprintf("%c", security.periodicity);
  if (security.periodicity == 'I') text += QString::asprintf("-%hu", security.interval);
  return text;
}

HistoryTable::HistoryTable(QObject* parent) : QAbstractTableModel(parent) {}
HistoryTable::~HistoryTable() = default;

int HistoryTable::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant HistoryTable::data(const QModelIndex& index, int role) const {
  // Out-of-range rows give an empty variant rather than reaching Row, whose at() would throw.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HistoryRow& row = Row(index.row());
  const int column = index.column();
  // Display text comes from cells for columns 0 to 8; View and Delete have no text, only the
  // button role.
  if (role == Qt::DisplayRole && column < kView) return row.cells[static_cast<std::size_t>(column)];
  if (role == Qt::CheckStateRole && column == kId) return row.ticked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::ToolTipRole && column == kStatus && !row.errorText.isEmpty()) return row.errorText;
  // The question picture shows only for a Failed row that carries a reason.
  if (role == kQuestionRole && column == kStatus) return row.State() == kHistoryFailed && !row.errorText.isEmpty();
  // Folder-problem rows have no security to view or delete, so they get no buttons.
  if (role == kButtonRole && (column == kView || column == kDelete)) return !row.IsFolderProblem();
  return {};
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kColumnCount] = {"ID",        "Name",      "SECCODE", "Period", "First Date", "First Time",
                                                     "Last Date", "Last Time", "status",  "View",   "Delete"};
  // Vertical headers, other roles and out-of-range sections stay empty.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags HistoryTable::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the ID column carries the tick box.
  if (index.isValid() && index.column() == kId) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool HistoryTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only tick changes on column 0 are accepted; every other edit is refused, so all other cells
  // change only through the table's own code.
  if (!index.isValid() || index.row() >= rowCount() || index.column() != kId || role != Qt::CheckStateRole)
    return false;
  // Any value other than Qt::Checked unticks the row.
  rows_[static_cast<std::size_t>(index.row())]->ticked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

int HistoryTable::RowOfKey(int key) const {
  const auto found = rowOfKey_.find(key);
  return found != rowOfKey_.end() ? found->second : -1;
}

// The row stays at the same address while other rows are added, since rows are held by unique_ptr;
// it is gone once the row is removed or the table rescanned.
HistoryRow* HistoryTable::EditRowOfKey(LedgerKey, int key) {
  const int row = RowOfKey(key);
  return row >= 0 ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

int HistoryTable::RowOfSecurity(const HistoryRow& row) const {
  // The row's own key wins; a rescan gives new keys, so the search falls back to the first
  // non-folder row in the same folder whose security matches.
  if (const int own = RowOfKey(row.key); own >= 0) return own;
  for (std::size_t at = 0; at < rows_.size(); ++at) {
    const HistoryRow& r = *rows_[at];
    if (!r.IsFolderProblem() && r.folder == row.folder && SameSecurity(r.security, row.security))
      return static_cast<int>(at);
  }
  return -1;
}

void HistoryTable::Scan(IMetaStockPortfolioGroup& group, const std::function<void(int, int, const QString&)>& progress,
                        const std::function<void()>& yield) {
  // The reset empties the view before rows come back; changed_ is dropped because its keys name
  // rows that no longer exist.
  beginResetModel();
  rows_.clear();
  rowOfKey_.clear();
  changed_.clear();
  endResetModel();
  // Rows join the table in batches, each before the scan lets events through.
  std::vector<std::unique_ptr<HistoryRow>> scanned;
  for (IMetaStockPortfolio* portfolio = group.GetFirst(); portfolio != nullptr; portfolio = portfolio->GetNext()) {
    const int count = portfolio->GetCount();
    const char* path = portfolio->GetPath();
    for (int k = 0; k < count; ++k) {
      IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(k));
      // Files that fail to open get no row.
      if (file == nullptr) continue;
      auto row = std::make_unique<HistoryRow>();
      file->GetInfo(&row->security);
      // nextRowKey_ is not reset here, so keys keep counting up across scans and a key from an
      // earlier scan never names a new row.
      row->key = nextRowKey_++;
      row->index = k;
      row->folder = path != nullptr ? path : "";
      const QString symbol = AnsiToQString(FieldText(row->security.symbol, sizeof row->security.symbol));
      const QString period = PeriodText(row->security);
      auto& cells = row->cells;
      // IDs number rows from 1 across all portfolios, counting rows already appended and those
      // still waiting in scanned.
      cells[kId] = QString::number(static_cast<int>(rows_.size() + scanned.size()) + 1);
      cells[kName] = AnsiToQString(FieldText(row->security.name, sizeof row->security.name));
      cells[kSymbol] = symbol;
      cells[kPeriod] = period;
      // Until bars are read the date cells show the record's stored numbers; a file whose bars
      // cannot be read keeps them.
      cells[kFirstDate] = QString::number(row->security.firstDate);
      cells[kLastDate] = QString::number(row->security.lastDate);
      if (progress)
        progress(k + 1, count, QStringLiteral("Checking ") + OutsideText(symbol) + QStringLiteral(" - ") + period);
      // At k of 0, 10, 20 and so on in each portfolio, the rows scanned so far join the table
      // before other events run, so the view grows during a long scan.
      if (k % 10 == 0 && yield) {
        Append(scanned);
        yield();
      }

      file->Load();
      const int records = file->GetCount();
      PriceRec first{}, last{};
      // The range is taken only when there is at least one record and both the first and the last
      // read succeed.
      if (records > 0 && file->GetRecord(0, &first) && file->GetRecord(records - 1, &last)) {
        const BarStamp f = StampOf(first), l = StampOf(last);
        row->firstDateText = cells[kFirstDate] = f.date;
        row->firstTimeText = cells[kFirstTime] = f.time;
        row->lastDateText = cells[kLastDate] = l.date;
        row->lastTimeText = cells[kLastTime] = l.time;
        // Three hours back: the last stored bar may still have been open when written.
        row->lastTime = l.unix - 10800;
        // A first time of 0 falls back to the adjusted last time.
        row->firstTime = f.unix != 0 ? f.unix : row->lastTime;
      }
      const char* error = file->GetLastError();
      // A library error marks the row as a data fault; the text "Security in use" chooses Locked,
      // any other text Failed.
      if (error != nullptr && *error != '\0') {
        row->errorText = OutsideText(AnsiToQString(error));
        row->dataFault = true;
        row->state_ = std::strstr(error, "Security in use") != nullptr ? kHistoryLocked : kHistoryFailed;
      }
      // The status is written directly here; later changes reach it through Refresh.
      cells[kStatus] = HistoryStateText(row->State());
      file->Release();
      scanned.push_back(std::move(row));
    }
  }
  // The remaining rows, fewer than a batch, join at the end.
  Append(scanned);
}

void HistoryTable::Append(std::vector<std::unique_ptr<HistoryRow>>& rows) {
  if (rows.empty()) return;
  const int at = rowCount();
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (auto& row : rows) {
    // Mapped before push_back, so rowCount() is still the position the row is about to take.
    rowOfKey_[row->key] = rowCount();
    // The first refresh rewrites every new row.
    Changed(*row);
    rows_.push_back(std::move(row));
  }
  // The moved-from pointers are cleared so the caller's vector can collect the next batch.
  rows.clear();
  endInsertRows();
}

void HistoryTable::AddFolderProblem(const std::string& folder, const QString& text) {
  auto row = std::make_unique<HistoryRow>();
  row->key = nextRowKey_++;
  // Index -1 makes IsFolderProblem true: the row has no file and no buttons, and RefreshCells
  // leaves its time cells alone.
  row->index = -1;
  row->folder = folder;
  row->state_ = kHistoryFailed;
  row->errorText = text;
  row->dataFault = true;
  // The ID counts only rows already in the table, as this row is appended at once.
  row->cells[kId] = QString::number(static_cast<int>(rows_.size()) + 1);
  row->cells[kName] = AnsiToQString(folder);
  row->cells[kStatus] = HistoryStateText(row->State());
  std::vector<std::unique_ptr<HistoryRow>> rows;
  rows.push_back(std::move(row));
  Append(rows);
}

void HistoryTable::SetAllTicked(bool ticked) {
  for (auto& row : rows_) row->ticked = ticked;
  // One signal covers the whole ID column.
  if (!rows_.empty()) emit dataChanged(index(0, kId), index(rowCount() - 1, kId), {Qt::CheckStateRole});
}

void HistoryTable::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  // Every later row moves up one, so the key map is rebuilt; queued keys of the removed row no
  // longer resolve, and Refresh drops them.
  IndexRows();
  endRemoveRows();
}

void HistoryTable::IndexRows() {
  rowOfKey_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) rowOfKey_[rows_[i]->key] = static_cast<int>(i);
}

// Sets state and reason but leaves the cells, which change at the next Refresh; an unknown key is
// ignored.
void HistoryTable::SetRowState(LedgerKey, int key, int state, const QString& errorText) {
  const int at = RowOfKey(key);
  if (at < 0) return;
  HistoryRow& row = *rows_[static_cast<std::size_t>(at)];
  row.state_ = state;
  row.errorText = errorText;
  Changed(row);
}

void HistoryTable::RefreshCells(HistoryRow& row) const {
  auto& cells = row.cells;
  // On first reaching Done, the scanned date and time texts are put back before the run's times
  // are applied; a status cell that does not yet read "Done" marks that first time.
  if (row.State() == kHistoryDone && cells[kStatus] != QStringLiteral("Done")) {
    cells[kFirstDate] = row.firstDateText;
    cells[kFirstTime] = row.firstTimeText;
    cells[kLastDate] = row.lastDateText;
    cells[kLastTime] = row.lastTimeText;
  }
  cells[kStatus] = HistoryStateText(row.State());
  // Folder-problem rows only update their status.
  if (row.IsFolderProblem()) return;
  // First date and time change only for reload-all rows, whose whole range was rewritten; last
  // date and time always follow lastTime.
  if (row.reloadAll) {
    cells[kFirstDate] = QString::fromStdString(DateText(row.firstTime));
    cells[kFirstTime] = QString::fromStdString(TimeText(row.firstTime));
  }
  cells[kLastDate] = QString::fromStdString(DateText(row.lastTime));
  cells[kLastTime] = QString::fromStdString(TimeText(row.lastTime));
}

void HistoryTable::Refresh() {
  std::vector<int> rows;
  rows.reserve(changed_.size());
  // Keys of removed rows resolve to -1 and are dropped.
  for (const int key : changed_)
    if (const int row = RowOfKey(key); row >= 0) rows.push_back(row);
  changed_.clear();
  // Sorting and removing duplicates lets repeated changes of one row cost one rewrite: rows 7, 3,
  // 4, 3, 5, 9 become 3, 4, 5, 7, 9 and give signals for rows 3 to 5, 7 and 9.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // One change signal for each run of neighbouring rows.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    RefreshCells(*rows_[static_cast<std::size_t>(rows[i])]);
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) {
      ++end;
      RefreshCells(*rows_[static_cast<std::size_t>(rows[end])]);
    }
    // Each signal spans every column of its run, as status and time cells may all have changed.
    emit dataChanged(index(rows[i], 0), index(rows[end], kColumnCount - 1));
    i = end + 1;
  }
}

}  // namespace lumero
