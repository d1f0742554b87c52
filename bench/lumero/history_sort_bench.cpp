// Status changes of a history run under a header's sort: 3,000 rows, sorted
// by their status, get one answer after another; each answer changes one
// row's status and the refresh reports every row changed. Three views of the
// same answers take turns: the view before any click (the baseline), the
// order the program keeps after a click (rows stay where the click put them)
// and a live sort that moves each answered row at once.
//   history_sort_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "logic/history/history_sort.h"
#include "logic/history/history_table.h"
#include "short_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 3000;
constexpr int kAnswers = 300;  // per iteration

// The history table's cells for a run in progress.
class RunTable final : public QAbstractTableModel {
 public:
  RunTable() : status_(kRows, QStringLiteral("Waiting")) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : lumero::HistoryTable::kColumnCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (index.column() == lumero::HistoryTable::kStatus) return status_[std::size_t(index.row())];
    if (index.column() == lumero::HistoryTable::kId) return QString::number(index.row() + 1);
    return QStringLiteral("S%1").arg(index.row() % 97);
  }
  // One answer: its row is done and that row alone is reported, as a refresh does.
  void Answer(int row) {
    status_[std::size_t(row)] = QStringLiteral("Done");
    emit dataChanged(index(row, 0), index(row, lumero::HistoryTable::kColumnCount - 1));
  }
  void Restart() {
    beginResetModel();
    status_.assign(kRows, QStringLiteral("Waiting"));
    endResetModel();
  }

 private:
  std::vector<QString> status_;
};

struct Side {
  RunTable table;
  std::unique_ptr<lumero::HistorySortModel> order;
  double seconds = 0;
  int column;
  // 0: not sorted, 1: sorted and kept, 2: sorted live.
  explicit Side(int kind)
      : order(std::make_unique<lumero::HistorySortModel>()), column(kind == 0 ? -1 : lumero::HistoryTable::kStatus) {
    order->setDynamicSortFilter(kind == 2);
    order->setSourceModel(&table);
  }
  void Run() {
    table.Restart();
    order->sort(column, Qt::DescendingOrder);
    const auto start = Clock::now();
    for (int k = 0; k < kAnswers; ++k) table.Answer((k * 7919) % kRows);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// Microseconds per answer of the three views, for the ratios printed at the end.
double perAnswer[3] = {};

void HistoryStatusUnderSort(benchmark::State& state) {
  Side sides[3] = {Side(0), Side(1), Side(2)};
  int turn = 0;
  for (auto _ : state) {
    for (int part = 0; part < 3; ++part) sides[(part + turn) % 3].Run();
    ++turn;
  }
  const double answers = double(state.iterations()) * kAnswers;
  for (int kind = 0; kind < 3; ++kind) perAnswer[kind] = sides[kind].seconds * 1e6 / answers;
  state.counters["unsorted_us"] = perAnswer[0];
  state.counters["kept_us"] = perAnswer[1];
  state.counters["live_us"] = perAnswer[2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("HistoryStatusUnderSort", HistoryStatusUnderSort)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(shortRun ? 1 : 5);
  benchmark::RunSpecifiedBenchmarks();
  if (perAnswer[0] > 0) {
    std::printf("\nRatio per answer (1.00 = the same view before any header click):\n");
    std::printf("%-62s %8.2f\n", "3,000 rows sorted by status: rows kept where the click put them",
                perAnswer[1] / perAnswer[0]);
    std::printf("%-62s %8.2f\n", "3,000 rows sorted by status: live sort on every answer", perAnswer[2] / perAnswer[0]);
  }
  benchmark::Shutdown();
  return 0;
}
