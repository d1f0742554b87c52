// The program left in the tray: the main window with the real libGelvo.so and
// libQuillon.so against the fake broker, 1,000 daily securities in four data
// folders, and the update timer with one-millisecond minutes, so that several
// hundred unattended runs pass in a few minutes. Each answer adds its lines to
// the Log page, whether the page is shown or not.
// Prints the resident memory after the first 10 runs (the baseline) and after
// the last; the growth must stay within 10 MB. The bound is met only when
// every run ended and the last wrote every row; else the program exits non-zero.
//   tray_memory_bench [--short] [runs] [securities per folder]
//     --short  11 runs of 5 securities per folder; the bound is not judged
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/main_form.h"
#include "pump_until.h"
#include "short_run.h"
#include "tray_window.h"

namespace {

constexpr int kFolders = 4;
constexpr int kBaselineRuns = 10;
constexpr double kBoundMb = 10;

int g_runs = 300;
int g_perFolder = 250;

std::string Symbol(int folder, int index) {
  char text[16];
  std::snprintf(text, sizeof text, "S%d%03d", folder, index);
  return text;
}

struct Figures {
  double baselineMb = 0, lastMb = 0;
  int runs = 0, logLines = 0;
  long answers = 0;
  bool measured = false;  // every run ended and the last wrote every row
};

Figures RunInTray(benchmark::State& state) {
  Figures figures;
  fakes::broker_process broker;
  broker.must("history_end 1462492800");  // 2016-05-06: every run brings the same bars again
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  std::vector<std::string> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(root + "data" + std::to_string(f));
    std::vector<std::string> symbols;
    for (int i = 0; i < g_perFolder; ++i) symbols.push_back(Symbol(f, i));
    tray_bench::MakeDailyFolder(folders.back(), symbols);
    for (int i = 0; i < g_perFolder; ++i)
      broker.must("instrument " + Symbol(f, i) + " " + std::to_string(5000 + f * 1000 + i) + " 2 145");
  }
  tray_bench::TrayWindow tray(broker, root, folders);
  if (!tray.LoggedIn()) {
    state.SkipWithError("no login at the fake broker");
    return figures;
  }
  lumero::TfrmMain& window = tray.Window();

  // Each expiry starts a run; the run's end arms the timer again.
  int started = 0;
  const auto doneRows = [&] {
    int done = 0;
    for (int row = 0; row < window.historyTable.rowCount(); ++row)
      if (window.historyTable.index(row, lumero::HistoryTable::kStatus).data().toString() == QStringLiteral("Done"))
        ++done;
    return done;
  };
  // Update History comes back at each run's end: the rows Done then are that run's answers.
  bool updateEnabled = window.ui.actUpdateHistory->isEnabled();
  QObject::connect(window.ui.actUpdateHistory, &QAction::changed, [&] {
    const bool enabled = window.ui.actUpdateHistory->isEnabled();
    if (enabled && !updateEnabled) figures.answers += doneRows();
    updateEnabled = enabled;
  });
  QObject::connect(&window.timerUpdateHistory, &QTimer::timeout, [&] {
    ++started;
    if (started == kBaselineRuns + 1) figures.baselineMb = tray_bench::ResidentMb();
    if (started % 50 == 1 && started > 1)
      std::fprintf(stderr, "after %d runs: %.1f MB\n", started - 1, tray_bench::ResidentMb());
  });
  window.timerUpdateHistory.start();
  const bool done = lumero::test::PumpUntil(
      [&] { return started > g_runs || (started == g_runs && !window.historyRun()->InProgress()); }, 3600 * 1000);
  window.timerUpdateHistory.stop();
  const bool ended = lumero::test::PumpUntil([&] { return !window.historyRun()->InProgress(); });
  figures.lastMb = tray_bench::ResidentMb();
  figures.runs = std::min(started, g_runs);
  figures.logLines = window.ui.memoLog->blockCount();
  const int lastRun = doneRows();
  if (!done || !ended) state.SkipWithError("the runs did not end within an hour");
  if (lastRun != kFolders * g_perFolder) state.SkipWithError("not every security was written");
  figures.measured = done && ended && lastRun == kFolders * g_perFolder && started > kBaselineRuns;

  return figures;
}

Figures g_figures;

void TrayMemory(benchmark::State& state) {
  for (auto _ : state) g_figures = RunInTray(state);
  state.counters["baseline_mb"] = g_figures.baselineMb;
  state.counters["last_mb"] = g_figures.lastMb;
  state.counters["runs"] = g_figures.runs;
}
BENCHMARK(TrayMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (bench::TakeShortRun(argc, argv)) {
    g_runs = kBaselineRuns + 1;
    g_perFolder = 5;
  }
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_runs = std::max(kBaselineRuns + 1, std::atoi(argv[1]));
  if (argc > 2) g_perFolder = std::max(1, std::atoi(argv[2]));
  int code = 0;
  tray_bench::Process process;
  {
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double growth = g_figures.lastMb - g_figures.baselineMb;
    std::printf("\n%d unattended runs of %d securities: %ld answers written, %d lines on the Log page\n",
                g_figures.runs, kFolders * g_perFolder, g_figures.answers, g_figures.logLines);
    std::printf("%-44s %8.1f MB\n", "resident memory after the first 10 runs", g_figures.baselineMb);
    std::printf("%-44s %8.1f MB\n", "resident memory after the last run", g_figures.lastMb);
    // Met only by runs that all ended with every row written.
    std::printf("%-44s %8.1f MB  (bound %.0f MB: %s)\n", "growth", growth, kBoundMb,
                bench::Verdict(g_figures.measured, growth <= kBoundMb));
    code = bench::ExitStatus(g_figures.measured, growth <= kBoundMb);
  }
  benchmark::Shutdown();
  return code;
}
