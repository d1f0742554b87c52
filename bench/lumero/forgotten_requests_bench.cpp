// Requests the program gave up stay given up: the main window with the real
// libGelvo.so and libQuillon.so against the fake broker, left in the tray with
// the update timer at one-millisecond minutes over a data folder in which some
// symbols are unknown to the broker (each run's requests for them end Not
// Found) and a broker that loses every seventh history request (those end
// Failed once the short answer limit has passed). Several hundred timer runs.
//
// After the first 10 runs (the baseline) and after the last, with no run in
// progress, the broker ends the stream: the window reconnects, and what Gelvo
// sends again at that login is what it still holds. Printed beside each other:
// the history requests sent at that reconnect and the resident memory. Both
// must stay flat: no more requests sent again after the last run than after
// the baseline, and memory within 10 MB of it.
//   forgotten_requests_bench [--short] [runs] [known securities] [unknown securities]
//     --short  11 runs over 10 known and 10 unknown securities; nothing judged
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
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

constexpr int kBaselineRuns = 10;
constexpr double kBoundMb = 10;
constexpr int kAnswerLimitMs = 250;
constexpr int kLoginWaitMs = 60000;

int g_runs = 300;
int g_known = 100;
int g_unknown = 100;

std::string Symbol(bool known, int index) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", known ? "K" : "U", index);
  return text;
}

struct Checkpoint {
  double residentMb = 0;
  long sentAgain = -1;  // history requests sent at the reconnect
};

struct Figures {
  Checkpoint baseline, last;
  int runs = 0;
  long notFound = 0, failed = 0, done = 0;  // rows of all runs
};

Figures g_figures;

// With no run in progress: the broker ends the stream, and the history
// requests that the login after the reconnection brings are counted.
Checkpoint Measure(tray_bench::TrayWindow& tray, fakes::broker_process& broker) {
  Checkpoint c;
  c.residentMb = tray_bench::ResidentMb();
  broker.must("clear");
  broker.must("end");
  if (!lumero::test::PumpUntil([&] { return !tray.LoggedIn(); }, kLoginWaitMs) ||
      !lumero::test::PumpUntil([&] { return tray.LoggedIn(); }, kLoginWaitMs))
    return c;
  // The first pass after the login sends what Gelvo holds; a second later it is long over.
  lumero::test::PumpUntil([] { return false; }, 1000);
  c.sentAgain = static_cast<long>(broker.history_requests().size());
  return c;
}

void RunInTray(benchmark::State& state) {
  Figures& figures = g_figures;
  fakes::broker_process broker;
  broker.must("history_end 1462492800");  // 2016-05-06: every run brings the same bars again
  broker.must("history_unanswered 7");
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  const std::string data = root + "data";
  std::vector<std::string> symbols;
  for (int i = 0; i < g_known; ++i) symbols.push_back(Symbol(true, i));
  for (int i = 0; i < g_unknown; ++i) symbols.push_back(Symbol(false, i));
  tray_bench::MakeDailyFolder(data, symbols);
  for (int i = 0; i < g_known; ++i)
    broker.must("instrument " + Symbol(true, i) + " " + std::to_string(7000 + i) + " 2 145");
  tray_bench::TrayWindow tray(broker, root, {data}, kAnswerLimitMs);
  if (!tray.LoggedIn()) {
    state.SkipWithError("no login at the fake broker");
    return;
  }
  lumero::TfrmMain& window = tray.Window();

  // Update History comes back at each run's end: count that run's rows.
  int ended = 0;
  bool updateEnabled = window.ui.actUpdateHistory->isEnabled();
  QObject::connect(window.ui.actUpdateHistory, &QAction::changed, [&] {
    const bool enabled = window.ui.actUpdateHistory->isEnabled();
    if (enabled && !updateEnabled) {
      ++ended;
      const lumero::HistoryTable& table = window.historyTable;
      for (int row = 0; row < table.rowCount(); ++row) {
        const int s = table.Row(row).State();
        figures.notFound += s == lumero::kHistoryNotFound;
        figures.failed += s == lumero::kHistoryFailed;
        figures.done += s == lumero::kHistoryDone;
      }
    }
    updateEnabled = enabled;
  });
  // Runs until that many have ended, then holds the timer, which each run's end arms again.
  const auto runUntil = [&](int runs) {
    window.timerUpdateHistory.start();
    if (!lumero::test::PumpUntil([&] { return ended >= runs; }, 3600 * 1000)) return false;
    while (window.timerUpdateHistory.isActive() || window.historyRun()->InProgress()) {
      window.timerUpdateHistory.stop();
      if (!lumero::test::PumpUntil([&] { return !window.historyRun()->InProgress(); }, 600 * 1000)) return false;
    }
    return true;
  };
  if (!runUntil(kBaselineRuns)) {
    state.SkipWithError("the first runs did not end within an hour");
    return;
  }
  figures.baseline = Measure(tray, broker);
  std::fprintf(stderr, "after %d runs: %.1f MB, %ld requests sent again at a reconnect\n", ended,
               figures.baseline.residentMb, figures.baseline.sentAgain);
  if (!runUntil(g_runs)) {
    state.SkipWithError("the runs did not end within an hour");
    return;
  }
  figures.last = Measure(tray, broker);
  figures.runs = ended;
  if (figures.baseline.sentAgain < 0 || figures.last.sentAgain < 0) state.SkipWithError("no login after a reconnect");
}

void ForgottenRequests(benchmark::State& state) {
  for (auto _ : state) RunInTray(state);
  state.counters["runs"] = g_figures.runs;
  state.counters["sent_again_baseline"] = static_cast<double>(g_figures.baseline.sentAgain);
  state.counters["sent_again_last"] = static_cast<double>(g_figures.last.sentAgain);
}
BENCHMARK(ForgottenRequests)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (bench::TakeShortRun(argc, argv)) {
    g_runs = kBaselineRuns + 1;
    g_known = g_unknown = 10;
  }
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_runs = std::max(kBaselineRuns + 1, std::atoi(argv[1]));
  if (argc > 2) g_known = std::max(1, std::atoi(argv[2]));
  if (argc > 3) g_unknown = std::max(1, std::atoi(argv[3]));
  int code = 0;
  tray_bench::Process process;
  {
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Figures& f = g_figures;
    const double growth = f.last.residentMb - f.baseline.residentMb;
    // Met only by figures measured at both checkpoints, after runs beyond the baseline's.
    const bool measured = f.baseline.sentAgain >= 0 && f.last.sentAgain >= 0 && f.baseline.residentMb > 0 &&
                          f.last.residentMb > 0 && f.runs > kBaselineRuns;
    const bool requestsFlat = f.last.sentAgain <= f.baseline.sentAgain;
    const bool memoryMet = growth <= kBoundMb;
    std::printf("\n%d timer runs over %d securities, %d of them unknown to the broker, every 7th request lost:\n",
                f.runs, g_known + g_unknown, g_unknown);
    std::printf("  rows: %ld Done, %ld Not Found, %ld Failed (the folder's rows of every run)\n", f.done, f.notFound,
                f.failed);
    std::printf("%-46s %10s %10s %8s\n", "", "baseline", "last", "ratio");
    std::printf("%-46s %10ld %10ld %8.2f  (flat: %s)\n", "history requests sent again at a reconnect",
                f.baseline.sentAgain, f.last.sentAgain,
                double(f.last.sentAgain + 1) / double(f.baseline.sentAgain + 1),
                bench::Verdict(measured, requestsFlat));
    std::printf("%-46s %10.1f %10.1f %8.2f  (growth %.1f MB, bound %.0f MB: %s)\n", "resident memory, MB",
                f.baseline.residentMb, f.last.residentMb,
                f.baseline.residentMb > 0 ? f.last.residentMb / f.baseline.residentMb : 0.0, growth, kBoundMb,
                bench::Verdict(measured, memoryMet));
    std::printf("  (the ratio of requests counts each side plus one, so that none at both reads 1.00)\n");
    code = bench::ExitStatus(measured, requestsFlat && memoryMet);
  }
  benchmark::Shutdown();
  return code;
}
