// The program left in the tray: the main window with the real libGelvo.so and
// libQuillon.so against the fake broker, 1,000 daily securities in four data
// folders, and the update timer with one-millisecond minutes, so that several
// hundred unattended runs pass in a few minutes. Each answer adds its lines to
// the Log page, whether the page is shown or not.
// Prints the resident memory after the first 10 runs (the baseline) and after
// the last; the growth must stay within 10 MB. The bound is met only when
// every run ended and the last wrote every row; else the program exits non-zero.
//   tray_memory_bench [runs] [securities per folder]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/library_loader.h"
#include "msfl/msfl.h"
#include "pump_until.h"
#include "window_seams.h"

namespace {

constexpr int kFolders = 4;
constexpr int kBaselineRuns = 10;
constexpr double kBoundMb = 10;

int g_runs = 300;
int g_perFolder = 250;

double ResidentMb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string Symbol(int folder, int index) {
  char text[16];
  std::snprintf(text, sizeof text, "S%d%03d", folder, index);
  return text;
}

// A folder of daily securities with a few stored bars, made through the file library.
void MakeFolder(const std::string& path, int folder) {
  msfl::FolderNumber number = 0;
  msfl::OpenFolder(path.c_str(), &number, msfl::kOpenCreate);
  for (int i = 0; i < g_perFolder; ++i) {
    SecurityInfo info{};
    info.size = sizeof info;
    const std::string symbol = Symbol(folder, i);
    std::memcpy(info.symbol, symbol.data(), symbol.size());
    std::memcpy(info.name, symbol.data(), symbol.size());
    info.periodicity = 'D';
    msfl::AddSecurity(number, &info, 0);
    msfl::LockSecurity(info.handle, msfl::kLockWrite);
    for (int day = 2; day <= 4; ++day) {
      const PriceRec bar{20160500 + day, 0, 10, 11, 9, 10, 100, 0, 0};
      msfl::WriteRecord(info.handle, &bar, msfl::kReplaceOrInsert);
    }
    msfl::UnlockSecurity(info.handle);
  }
  msfl::CloseFolder(number);
}

// The window's outside world as the window tests have it.
class Seams : protected lumero::test::WindowSeams {
 public:
  using WindowSeams::Services;
  lumero::test::RecordingPrompt& Prompt() { return prompt_; }
};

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
  std::string folders;
  for (int f = 0; f < kFolders; ++f) {
    const std::string path = root + "data" + std::to_string(f);
    MakeFolder(path, f);
    folders += "<lbMetatockDataDir_Item" + std::to_string(f) + ">" + path + "</lbMetatockDataDir_Item" +
               std::to_string(f) + ">";
    for (int i = 0; i < g_perFolder; ++i)
      broker.must("instrument " + Symbol(f, i) + " " + std::to_string(5000 + f * 1000 + i) + " 2 145");
  }
  std::ofstream(root + "servers.xml") << "<list><s>" << broker.url() << "</s></list>";
  std::ofstream(root + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><lbMetatockDataDir_Count>" << kFolders
                                     << "</lbMetatockDataDir_Count>" << folders
                                     << "<txtDownloadCandlesCount>5</txtDownloadCandlesCount>"
                                        "<chkUpdateTimer>1</chkUpdateTimer>"
                                        "<updownUpdateTimerInterval>1</updownUpdateTimerInterval></SETTINGS>";

  Seams seams;
  lumero::FolderLibraryLoader loader(LUMERO_LIBRARY_FOLDER "/");
  lumero::MainWindowServices services = seams.Services(loader, root + "lumero.cfg", root);
  services.minuteMs = 1;
  lumero::TfrmMain window(services);
  window.FormCreate();
  window.timerUpdateHistory.stop();  // the runs begin once logged in
  window.historyQuestionAsked = true;
  window.ui.actConnect->trigger();
  if (!lumero::test::PumpUntil([&] { return window.panels[0]->text() == QStringLiteral("Подключено."); })) {
    state.SkipWithError("no login at the fake broker");
    return figures;
  }
  window.HideToTray();
  window.hide();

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
    if (started == kBaselineRuns + 1) figures.baselineMb = ResidentMb();
    if (started % 50 == 1 && started > 1) std::fprintf(stderr, "after %d runs: %.1f MB\n", started - 1, ResidentMb());
  });
  window.timerUpdateHistory.start();
  const bool done = lumero::test::PumpUntil(
      [&] { return started > g_runs || (started == g_runs && !window.historyRun()->InProgress()); }, 3600 * 1000);
  window.timerUpdateHistory.stop();
  const bool ended = lumero::test::PumpUntil([&] { return !window.historyRun()->InProgress(); });
  figures.lastMb = ResidentMb();
  figures.runs = std::min(started, g_runs);
  figures.logLines = window.ui.memoLog->blockCount();
  const int lastRun = doneRows();
  if (!done || !ended) state.SkipWithError("the runs did not end within an hour");
  if (lastRun != kFolders * g_perFolder) state.SkipWithError("not every security was written");
  figures.measured = done && ended && lastRun == kFolders * g_perFolder && started > kBaselineRuns;

  seams.Prompt().answers = {lumero::IPrompt::Yes};
  window.close();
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
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_runs = std::max(kBaselineRuns + 1, std::atoi(argv[1]));
  if (argc > 2) g_perFolder = std::max(1, std::atoi(argv[2]));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LUMERO_ANSI_CODE_PAGE", "1251", 0);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  msfl::Initialise(msfl::kApiVersion);
  int code = 0;
  {
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double growth = g_figures.lastMb - g_figures.baselineMb;
    std::printf("\n%d unattended runs of %d securities: %ld answers written, %d lines on the Log page\n",
                g_figures.runs, kFolders * g_perFolder, g_figures.answers, g_figures.logLines);
    std::printf("%-44s %8.1f MB\n", "resident memory after the first 10 runs", g_figures.baselineMb);
    std::printf("%-44s %8.1f MB\n", "resident memory after the last run", g_figures.lastMb);
    // Met only by runs that all ended with every row written.
    const bool met = g_figures.measured && growth <= kBoundMb;
    std::printf("%-44s %8.1f MB  (bound %.0f MB: %s)\n", "growth", growth, kBoundMb,
                met ? "met" : g_figures.measured ? "not met" : "not met (not measured)");
    if (!met) code = 1;
  }
  msfl::ShutDown();
  benchmark::Shutdown();
  return code;
}
