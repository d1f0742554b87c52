/*
 * Builds and keeps the history table model, one row per security of every folder in the portfolio
 * group. Scan reads each security and its first and last stored bar into rows. BuildRequests turns
 * the ticked rows that are still as scanned into requests, each carrying its row key. WriteAnswer
 * writes an answer's candles back into that security's file. Every change of state goes through
 * SetState, which keeps the count of Waiting rows and queues the row's key; Refresh then rewrites
 * the queued rows' cells and signals the view. Two maps, key to row and symbol to keys, grow with
 * each insert and are rebuilt on each removal, so answers and search misses find their rows after
 * rows move.
 */
#include "logic/history_table.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "logic/ansi_text.h"
#include "logic/exchange_time.h"

namespace lumero {
namespace {

// The texts and Unix time of a stored bar, its date and time read as UTC.
struct BarStamp {
  QString date, time;
  std::int64_t unix = 0;
};

// The stored date is YYYYMMDD, split by division: 20160504 gives day 4, month 5, year 2016. Hour
// and minute come from the upper digits of the time field, so 1430000 gives 14 and 30; seconds
// always show 00.
BarStamp StampOf(const PriceRec& r) {
  BarStamp s;
  const int day = r.date % 100, month = r.date % 10000 / 100, year = r.date / 10000;
  const int hour = r.time / 100000, minute = r.time % 100000 / 1000;
  s.date = QString::asprintf("%02d.%02d.%04d", day, month, year);
  s.time = QString::asprintf("%02d:%02d:%02d", hour, minute, 0);
  // timegm reads the calendar fields as UTC, so the local time zone never shifts the Unix time.
  std::tm cal{};
  cal.tm_year = year - 1900;
  cal.tm_mon = month - 1;
  cal.tm_mday = day;
  cal.tm_hour = hour;
  cal.tm_min = minute;
  s.unix = timegm(&cal);
  return s;
}

// Logs the clock ticks since the mark and moves the mark to now, so successive calls time each
// step on its own.
QString Ticks(const char* what, std::clock_t& since) {
  const std::clock_t now = std::clock();
  QString line = QStringLiteral("GelvoHistory: %1: %2").arg(QLatin1String(what)).arg(static_cast<long long>(now - since));
  since = now;
  return line;
}

}  // namespace

// Stored text fields need not end in a zero byte; strnlen stops at the field's size, so the copy
// never reads past the field.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Two records are the same security only when periodicity, interval, symbol and name all agree.
bool SameSecurity(const SecurityRec& a, const SecurityRec& b) {
  return a.periodicity == b.periodicity && a.interval == b.interval &&
         FieldText(a.symbol, sizeof a.symbol) == FieldText(b.symbol, sizeof b.symbol) &&
         FieldText(a.name, sizeof a.name) == FieldText(b.name, sizeof b.name);
}

QString HistoryStateText(int state) {
  switch (state) {
    // A row whose request has not gone out shows lowercase waiting, told apart from Waiting for a
    // request that is out.
    case kHistoryScanned: return QStringLiteral("waiting");
    case kHistoryWaiting: return QStringLiteral("Waiting");
    case kHistoryNotFound: return QStringLiteral("Not Found");
    case kHistorySkipped: return QStringLiteral("Skipped");
    case kHistoryDone: return QStringLiteral("Done");
    case kHistoryFailed: return QStringLiteral("Failed");
    case kHistoryLocked: return QStringLiteral("Locked");
    case kHistoryStopped: return QStringLiteral("Stopped");
    // An unknown state shows its number rather than an empty cell.
    default: return QStringLiteral("status: %1").arg(state);
  }
}

QString PeriodText(const SecurityRec& security) {
  QString text = QString::asprintf("%c", security.periodicity);
  if (security.periodicity == 'I') text += QString::asprintf("-%hu", security.interval);
  return text;
}

HistoryTable::HistoryTable(QObject* parent) : QAbstractTableModel(parent) {}
HistoryTable::~HistoryTable() = default;

int HistoryTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant HistoryTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const CHistoryQuery& row = Row(index.row());
  const int column = index.column();
  // The View and Delete columns give no text; they answer kButtonRole instead.
  if (role == Qt::DisplayRole && column < kView) return row.cells[static_cast<std::size_t>(column)];
  if (role == Qt::CheckStateRole && column == kId) return row.ticked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::ToolTipRole && column == kStatus && !row.errorText.empty())
    return AnsiToQString(row.errorText);
  // kQuestionRole is true only for a Failed row that has an error text to show.
  if (role == kQuestionRole && column == kStatus) return row.state == kHistoryFailed && !row.errorText.empty();
  // Folder problem rows have no security, so View and Delete are off for them.
  if (role == kButtonRole && (column == kView || column == kDelete)) return !row.IsFolderProblem();
  return {};
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kColumnCount] = {"ID",        "Name",      "SECCODE", "Period", "First Date", "First Time",
                                                     "Last Date", "Last Time", "status",  "View",   "Delete"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags HistoryTable::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == kId) f |= Qt::ItemIsUserCheckable;
  return f;
}

// Only the tick of the ID column can be edited; every other edit is refused.
bool HistoryTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || index.column() != kId || role != Qt::CheckStateRole)
    return false;
  rows_[static_cast<std::size_t>(index.row())]->ticked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

int HistoryTable::RowOfKey(int key) const {
  const auto found = rowOfKey_.find(key);
  return found != rowOfKey_.end() ? found->second : -1;
}

// The row's own key is tried first; failing that, the first row of the same folder that holds the
// same security, with folder problem rows passed over.
int HistoryTable::RowOfSecurity(const CHistoryQuery& query) const {
  if (const int own = RowOfKey(query.key); own >= 0) return own;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const CHistoryQuery& r = *rows_[row];
    if (!r.IsFolderProblem() && r.folder == query.folder && SameSecurity(r.security, query.security))
      return static_cast<int>(row);
  }
  return -1;
}

void HistoryTable::Scan(IMetaStockPortfolioGroup& group, const std::function<void(int, int, const QString&)>& progress,
                        const std::function<void()>& yield) {
  // The old rows go in one reset. nextRowKey_ is not reset, so keys never repeat, and an answer
  // for a key of an earlier scan finds no row.
  beginResetModel();
  rows_.clear();
  rowOfKey_.clear();
  keysOfSymbol_.clear();
  changed_.clear();
  waiting_ = 0;
  endResetModel();
  // Rows join the table in batches, each before the scan lets events through.
  std::vector<std::unique_ptr<CHistoryQuery>> scanned;
  for (IMetaStockPortfolio* portfolio = group.GetFirst(); portfolio != nullptr; portfolio = portfolio->GetNext()) {
    const int count = portfolio->GetCount();
    const char* path = portfolio->GetPath();
    for (int k = 0; k < count; ++k) {
      IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(k));
      if (file == nullptr) continue;
      auto row = std::make_unique<CHistoryQuery>();
      file->GetInfo(&row->security);
      row->key = nextRowKey_++;
      row->index = k;
      row->folder = path != nullptr ? path : "";
      const QString symbol = AnsiToQString(FieldText(row->security.symbol, sizeof row->security.symbol));
      const QString period = PeriodText(row->security);
      auto& cells = row->cells;
      // Counts the rows already appended plus those still pending, so IDs run on from 1 across
      // batches.
      cells[kId] = QString::number(static_cast<int>(rows_.size() + scanned.size()) + 1);
      cells[kName] = AnsiToQString(FieldText(row->security.name, sizeof row->security.name));
      cells[kSymbol] = symbol;
      cells[kPeriod] = period;
      // Until the bars are read, the date cells show the security's stored dates as plain numbers.
      cells[kFirstDate] = QString::number(row->security.firstDate);
      cells[kLastDate] = QString::number(row->security.lastDate);
      if (progress) progress(k + 1, count, QStringLiteral("Checking ") + symbol + QStringLiteral(" - ") + period);
      // At k of 0, 10, 20 and so on, the pending rows join the table (the current row not yet
      // among them) before events are let through, so the view fills while the scan goes on.
      if (k % 10 == 0 && yield) {
        Append(scanned);
        yield();
      }

      file->Load();
      const int records = file->GetCount();
      PriceRec first{}, last{};
      // A file with no records, or whose first or last record cannot be read, gets no bar texts or
      // bar times from the scan.
      if (records > 0 && file->GetRecord(0, &first) && file->GetRecord(records - 1, &last)) {
        const BarStamp f = StampOf(first), l = StampOf(last);
        row->firstDateText = cells[kFirstDate] = f.date;
        row->firstTimeText = cells[kFirstTime] = f.time;
        row->lastDateText = cells[kLastDate] = l.date;
        row->lastTimeText = cells[kLastTime] = l.time;
        // Three hours back: the last stored bar may still have been open when written.
        row->lastTime = l.unix - 10800;
        // A first bar at Unix time 0 counts as missing, and the first time then falls back to
        // lastTime.
        row->firstTime = f.unix != 0 ? f.unix : row->lastTime;
      }
      const char* error = file->GetLastError();
      // Any error text marks the row as faulty: Locked when the text says the security is in use,
      // else Failed. The row is still added.
      if (error != nullptr && *error != '\0') {
        row->errorText = error;
        row->dataFault = true;
        row->state = row->errorText.find("Security in use") != std::string::npos ? kHistoryLocked : kHistoryFailed;
      }
      cells[kStatus] = HistoryStateText(row->state);
      file->Release();
      scanned.push_back(std::move(row));
    }
  }
  // The last partial batch joins here, or every row when no yield was given.
  Append(scanned);
}

// Each key maps to rowCount before the push, which is the index the row is about to get. Folder
// problem rows stay out of the symbol map, and the caller's vector is left empty.
void HistoryTable::Append(std::vector<std::unique_ptr<CHistoryQuery>>& rows) {
  if (rows.empty()) return;
  const int at = rowCount();
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (auto& row : rows) {
    rowOfKey_[row->key] = rowCount();
    if (!row->IsFolderProblem())
      keysOfSymbol_[FieldText(row->security.symbol, sizeof row->security.symbol)].push_back(row->key);
    // waiting_ must count every Waiting row so that AnyWaiting can answer without going over the
    // rows.
    if (row->state == kHistoryWaiting) ++waiting_;
    // The first refresh rewrites every new row.
    Changed(*row);
    rows_.push_back(std::move(row));
  }
  rows.clear();
  endInsertRows();
}

void HistoryTable::AddFolderProblem(const std::string& folder, const std::string& text) {
  auto row = std::make_unique<CHistoryQuery>();
  row->key = nextRowKey_++;
  // Index -1 means no file, so WriteAnswer finds no file for this row and fails it.
  row->index = -1;
  row->folder = folder;
  row->state = kHistoryFailed;
  row->errorText = text;
  row->dataFault = true;
  row->cells[kId] = QString::number(static_cast<int>(rows_.size()) + 1);
  row->cells[kName] = AnsiToQString(folder);
  row->cells[kStatus] = HistoryStateText(row->state);
  std::vector<std::unique_ptr<CHistoryQuery>> rows;
  rows.push_back(std::move(row));
  Append(rows);
}

void HistoryTable::SetAllTicked(bool ticked) {
  for (auto& row : rows_) row->ticked = ticked;
  // One signal covers the whole ID column rather than one signal per row.
  if (!rows_.empty()) emit dataChanged(index(0, kId), index(rowCount() - 1, kId), {Qt::CheckStateRole});
}

void HistoryTable::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  // The waiting count drops before the row goes, so it still counts only rows in the table.
  if (rows_[static_cast<std::size_t>(row)]->state == kHistoryWaiting) --waiting_;
  rows_.erase(rows_.begin() + row);
  // Every later row moved up by one, so both maps are rebuilt from scratch.
  IndexRows();
  endRemoveRows();
}

void HistoryTable::IndexRows() {
  rowOfKey_.clear();
  keysOfSymbol_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CHistoryQuery& row = *rows_[i];
    rowOfKey_[row.key] = static_cast<int>(i);
    if (!row.IsFolderProblem())
      keysOfSymbol_[FieldText(row.security.symbol, sizeof row.security.symbol)].push_back(row.key);
  }
}

std::vector<Gelvo::HistoryRequestRec> HistoryTable::BuildRequests(bool reloadAll, int maxCandleCount) {
  std::vector<Gelvo::HistoryRequestRec> requests;
  for (auto& row : rows_) {
    // Only rows still as scanned are requested; rows in any other state are left as they are.
    if (row->state != kHistoryScanned) continue;
    // A row without stored bars (lastTime 0 or less) always asks for full history from time 0,
    // backward, even without reloadAll.
    const bool full = reloadAll || row->lastTime <= 0;
    row->backward = full;
    // An unticked row becomes Skipped here, so a later call sees it as no longer scanned and never
    // requests it.
    if (!row->ticked) {
      SetState(*row, kHistorySkipped);
      continue;
    }
    Gelvo::HistoryRequestRec request{};
    request.name = row->security.symbol;
    request.candlePeriod = MinutesPerBar(row->security.periodicity, row->security.interval);
    request.maxCandleCount = maxCandleCount;
    // The record's field is 32-bit; a last time past 2038 cannot be sent as a start.
    request.timeFrom = full ? 0 : static_cast<std::int32_t>(row->lastTime);
    request.backward = full;
    // userData carries the row key back in the answer, and WriteAnswer finds the row by it.
    request.userData = row->key;
    row->reloadAll = reloadAll;
    requests.push_back(request);
  }
  return requests;
}

void HistoryTable::SetRowState(int key, int state, const std::string& errorText) {
  if (const int row = RowOfKey(key); row >= 0) SetState(*rows_[static_cast<std::size_t>(row)], state, errorText);
}

void HistoryTable::SetState(CHistoryQuery& row, int state, const std::string& errorText) {
  // The difference of the two bools moves the count: entering Waiting adds 1, leaving it takes 1,
  // and staying in Waiting or out of it adds 0.
  waiting_ += (state == kHistoryWaiting) - (row.state == kHistoryWaiting);
  row.state = state;
  // An empty text keeps the row's earlier error text.
  if (!errorText.empty()) row.errorText = errorText;
  Changed(row);
}

// Returns false only when no row has the answer's key; every other outcome, failure included, is
// set as the row's state, and the call returns true.
bool HistoryTable::WriteAnswer(IMetaStockPortfolioGroup& group, const HistoryBlock& block,
                               const HistoryWriteOptions& options) {
  const int at = RowOfKey(block.userData);
  if (at < 0) return false;
  CHistoryQuery& row = *rows_[static_cast<std::size_t>(at)];
  const auto log = [&](const QString& line) {
    if (options.log) options.log(line);
  };

  // The row's file is found again by its folder path and the index it had at the scan.
  IMetaStockPortfolio* portfolio = group.GetFirst();
  while (portfolio != nullptr && (portfolio->GetPath() == nullptr || row.folder != portfolio->GetPath()))
    portfolio = portfolio->GetNext();
  IMetaFile* file = nullptr;
  if (portfolio != nullptr && row.index >= 0 && row.index < portfolio->GetCount())
    file = portfolio->OpenFile(static_cast<unsigned>(row.index));
  if (file == nullptr) {
    row.dataFault = true;
    SetState(row, kHistoryFailed, "The security is no longer in its data folder");
    return true;
  }
  const auto fail = [&](int state, const std::string& text) {
    file->Release();
    row.dataFault = true;
    SetState(row, state, text);
    return true;
  };
  SecurityRec now{};
  file->GetInfo(&now);
  // If the folder changed since the scan, the index can point at another security, and writing
  // there would overwrite the wrong file.
  if (!SameSecurity(now, row.security)) return fail(kHistoryFailed, "The data folder changed: another security is at this place");
  if (row.security.periodicity == 'I' && row.security.interval == 0)
    return fail(kHistoryFailed, "The security has no bar interval");

  CandleTarget target;
  target.periodicity = row.security.periodicity;
  target.interval = row.security.interval;
  target.reloadAll = row.reloadAll;
  target.firstTime = row.firstTime;
  target.lastTime = row.lastTime;
  const std::string symbol = FieldText(row.security.symbol, sizeof row.security.symbol);
  const auto records = CandlesToPriceRecords(
      block.candles, target, options.stampWithClose,
      [&](std::int64_t t) { return options.zoneShift ? options.zoneShift(symbol, t) : 0; }, bool(options.dump));
  // A conversion that gives no result is reported with the same text as a zero interval.
  if (!records) return fail(kHistoryFailed, "The security has no bar interval");

  std::clock_t ticks = std::clock();
  const int loaded = file->Load();
  log(Ticks("Load", ticks));
  // Load returning 0 means the file could not be read; a text holding Security in use makes the
  // row Locked rather than Failed.
  if (loaded == 0) {
    const char* error = file->GetLastError();
    const std::string text = error != nullptr && *error != '\0' ? error : "The security could not be read";
    return fail(text.find("Security in use") != std::string::npos ? kHistoryLocked : kHistoryFailed, text);
  }
  // A cleared file replaces every stored bar when saved; with nothing to
  // write in its place the stored bars stay.
  if (row.reloadAll && !records->records.empty()) file->Clear();
  log(Ticks("Clear", ticks));
  // The dump lists the symbol, the count of candles received, and then each converted record's
  // date and time.
  if (options.dump) {
    std::string text = "=====================================\n" + symbol + ": " +
                       std::to_string(block.candles.size()) + "\n";
    for (const auto& [date, time] : records->stamps) text += std::to_string(date) + " " + std::to_string(time) + "\n";
    options.dump(text);
  }
  for (const PriceRec& record : records->records) file->AddRecord(&record);
  log(Ticks("totalset", ticks));

  const int saved = file->Save();
  log(Ticks("Save", ticks));
  if (saved < 0) {
    const char* error = file->GetLastError();
    return fail(kHistoryFailed, error != nullptr && *error != '\0' ? error : "The security could not be saved");
  }
  file->Release();
  // After a full reload that brought nothing, the stored bars stay, so the row keeps its earlier
  // first and last times.
  if (!row.reloadAll || !records->records.empty()) {
    row.lastTime = records->newestTime;
    row.firstTime = records->oldestTime;
  }
  SetState(row, kHistoryDone);
  return true;
}

void HistoryTable::Stop() {
  // Only Waiting rows become Stopped; rows still as scanned keep their state.
  for (auto& row : rows_)
    if (row->state == kHistoryWaiting) SetState(*row, kHistoryStopped);
}

// Every row with that symbol becomes Not Found, whatever its folder, period or current state. The
// key lists are rebuilt together with the rows, so each key still has a row.
void HistoryTable::MarkSearchMiss(const std::string& code) {
  const auto found = keysOfSymbol_.find(code);
  if (found == keysOfSymbol_.end()) return;
  for (const int key : found->second) SetState(*rows_[static_cast<std::size_t>(RowOfKey(key))], kHistoryNotFound);
}

void HistoryTable::RefreshCells(CHistoryQuery& row) const {
  auto& cells = row.cells;
  // The first refresh after a row turns Done puts back the bar texts read at the scan. A status
  // cell that does not yet read Done marks that first refresh.
  if (row.state == kHistoryDone && cells[kStatus] != QStringLiteral("Done")) {
    cells[kFirstDate] = row.firstDateText;
    cells[kFirstTime] = row.firstTimeText;
    cells[kLastDate] = row.lastDateText;
    cells[kLastTime] = row.lastTimeText;
  }
  cells[kStatus] = HistoryStateText(row.state);
  // Folder problem rows keep only their status, since they have no bar times.
  if (row.IsFolderProblem()) return;
  // The first date and time are rewritten only on a full reload; otherwise those cells keep what
  // they showed.
  if (row.reloadAll) {
    cells[kFirstDate] = QString::fromStdString(DateText(row.firstTime));
    cells[kFirstTime] = QString::fromStdString(TimeText(row.firstTime));
  }
  cells[kLastDate] = QString::fromStdString(DateText(row.lastTime));
  cells[kLastTime] = QString::fromStdString(TimeText(row.lastTime));
}

bool HistoryTable::Refresh() {
  std::vector<int> rows;
  rows.reserve(changed_.size());
  // Keys of rows removed since their change find no row and are dropped.
  for (const int key : changed_)
    if (const int row = RowOfKey(key); row >= 0) rows.push_back(row);
  changed_.clear();
  // Sorting and removing duplicates leaves one entry for a row that changed more than once.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // One change signal for each run of neighbouring rows.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    RefreshCells(*rows_[static_cast<std::size_t>(rows[i])]);
    // Changed rows 3, 4, 5 and 9 give two signals: one for rows 3 to 5 and one for row 9 alone.
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) {
      ++end;
      RefreshCells(*rows_[static_cast<std::size_t>(rows[end])]);
    }
    emit dataChanged(index(rows[i], 0), index(rows[end], kColumnCount - 1));
    i = end + 1;
  }
  // Tells the caller whether any row still waits for its answer.
  return AnyWaiting();
}

}  // namespace lumero
