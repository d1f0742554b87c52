// A whole history update as the program runs it: the main window (TfrmMain
// on Qt's offscreen platform, shown, with its history view, sort order and
// Log page) with libGelvo.so and libQuillon.so from the build, logged in at the
// fake broker, runs the update timer's run over folders of 100, 1,000 and 5,000
// daily securities of 1,000 bars (at most 500 securities a folder); the broker
// answers 500 candles per security. Each size runs in a process of its own, so
// that its peak memory is its own; beside it, the same bars are written
// straight through the file library into a copy of its folders
// (history_write_bench's baseline). The smallest size runs five times and
// its median run stands for it.
//
// Printed per size: peak resident memory, the main thread's CPU per answer
// (all it does while the answers come: writing, the view, the Log page), the
// run's CPU (every thread of the program) against the baseline's time and its
// CPU, the idle CPU after the run with every instrument known to Gelvo, and
// the longest time messages wait while the run scans; then the aims, with
// msfl_bench's history update for the fifth. An aim is met only by figures
// measured in full: a size whose run did not write every row measures nothing,
// and the program exits non-zero unless every aim is met.
//
//   history_run_bench [--quick | --short] [--sizes N,N,...] [--idle SECONDS]
//     --quick  sizes 100 and 1,000, two seconds of idle
//     --short  sizes 10 and 30, one run each, a second of idle; no aim judged
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/main_form.h"
#include "history_bars.h"
#include "logic/libraries/library_loader.h"
#include "settled_folder.h"
#include "short_run.h"
#include "window_seams.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace history_bench;
using Clock = std::chrono::steady_clock;

constexpr int kPerFolder = 500;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double WallSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Kilobytes of the process's peak resident memory.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs the event loop until done() holds, looking every 20 ms; false when the time ran out.
bool RunUntil(const std::function<bool()>& done, int milliseconds) {
  if (done()) return true;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  look.start(20);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Runs the event loop for that long with nothing of its own to do.
void Idle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// What one size's run measured.
struct Figures {
  int securities = 0, rows = 0, done = 0;
  long peakKb = 0;
  double answerUs = 0;     // main-thread CPU per answer
  double runCpuS = 0;      // every thread, scan to end of run
  double runS = 0;         // wall time of the same
  double idlePercent = 0;  // of one core
  double scanGapMs = 0;    // longest time messages waited while the run scanned
  double afterScanMs = 0;  // from the scan's last yield until the requests were out
  double baselineS = 0;    // the same bars straight through the file library
  double baselineCpuS = 0; // its CPU, without the waits for the disk
  bool reported = false;   // the program's run printed its figures
  bool stored = false;     // both sides hold every bar afterwards

  // Every row of the size was scanned, answered and written on both sides.
  bool Measured(int size) const {
    return reported && securities == size && rows == size && done == size && stored && peakKb > 0 && answerUs > 0;
  }
};

// ---- The program's side, in a process of its own ----

// The main window's outside world as the window tests have it.
class Seams : protected lumero::test::WindowSeams {
 public:
  using WindowSeams::Services;
  lumero::test::RecordingPrompt& Prompt() { return prompt_; }
};

int RowsDone(lumero::TfrmMain& window) {
  int done = 0;
  for (int row = 0; row < window.historyTable.rowCount(); ++row)
    if (window.historyTable.Row(row).State() == lumero::kHistoryDone) ++done;
  return done;
}

// The settings of a user whose update timer runs (once an hour, so that no
// second run comes while the program idles) over these folders.
void WriteSettings(const std::string& path, const std::vector<std::string>& folders) {
  std::ofstream settings(path);
  settings << "<SETTINGS><txtLogin>demo</txtLogin><lbMetatockDataDir_Count>" << folders.size()
           << "</lbMetatockDataDir_Count>";
  for (std::size_t i = 0; i < folders.size(); ++i)
    settings << "<lbMetatockDataDir_Item" << i << ">" << folders[i] << "</lbMetatockDataDir_Item" << i << ">";
  settings << "<txtDownloadCandlesCount>" << kAnswerBars << "</txtDownloadCandlesCount>"
           << "<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>60</updownUpdateTimerInterval></SETTINGS>";
}

int RunProgram(int argc, char** argv, int securities, int idleMs, const std::vector<std::string>& folders) {
  QApplication app(argc, argv);
  fakes::broker_process broker;
  for (int i = 0; i < securities; ++i)
    broker.must("instrument " + SymbolOf(i) + " " + std::to_string(kFirstId + i) + " 2 145");
  broker.must("history_end " + std::to_string(TimeOf(kStoredBars - 1 + kAnswerBars - 1)));

  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  std::ofstream(root + "servers.xml") << "<list><server>" << broker.url() << "</server></list>";
  WriteSettings(root + "lumero.cfg", folders);

  Seams seams;
  lumero::FolderLibraryLoader loader(LUMERO_LIBRARY_FOLDER "/");
  lumero::TfrmMain window(seams.Services(loader, root + "lumero.cfg", root));
  window.FormCreate();
  window.timerUpdateHistory.stop();  // the run below is the timer's
  window.historyQuestionAsked = true;
  window.show();
  window.ui.actConnect->trigger();
  if (!RunUntil([&] { return window.panels[0]->text() == QStringLiteral("Подключено."); }, 60000)) {
    std::fprintf(stderr, "the login did not succeed\n");
    return 1;
  }

  Figures f;
  f.securities = securities;
  // While the run scans, a zero timer runs whenever messages are let through.
  double lastMessages = 0;
  QTimer messages;
  messages.setInterval(0);
  QObject::connect(&messages, &QTimer::timeout, [&] {
    const double now = WallSeconds();
    f.scanGapMs = std::max(f.scanGapMs, (now - lastMessages) * 1000);
    lastMessages = now;
  });

  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = WallSeconds();
  lastMessages = wall0;
  messages.start();
  window.timerUpdateHistoryTimer();
  messages.stop();
  f.afterScanMs = (WallSeconds() - lastMessages) * 1000;
  const double answersCpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const bool ended = RunUntil([&] { return !window.historyRun()->InProgress(); }, 30 * 60 * 1000);
  const double answersCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - answersCpu0;
  f.runCpuS = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  f.runS = WallSeconds() - wall0;
  f.peakKb = PeakKb();
  f.rows = window.historyTable.rowCount();
  f.done = RowsDone(window);
  f.answerUs = f.done > 0 ? answersCpu / f.done * 1e6 : 0;
  if (!ended) std::fprintf(stderr, "the run did not end\n");

  // Idle, connected, every instrument known.
  const double idle0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), idleWall0 = WallSeconds();
  Idle(idleMs);
  f.idlePercent = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - idle0) / (WallSeconds() - idleWall0) * 100;

  if (ended)
    std::printf("figures %d %d %d %ld %.3f %.6f %.6f %.4f %.3f %.3f\n", f.securities, f.rows, f.done, f.peakKb,
                f.answerUs, f.runCpuS, f.runS, f.idlePercent, f.scanGapMs, f.afterScanMs);
  std::fflush(stdout);
  seams.Prompt().answers = {lumero::IPrompt::Yes};
  window.close();
  return ended ? 0 : 1;
}

// ---- The bench: folders, the program's run, the baseline ----

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs argv and returns its standard output; quiet: its standard error goes nowhere.
std::string Output(const std::vector<std::string>& args, bool quiet = false) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return text;
}

std::size_t StoredBars(const std::vector<std::string>& folders) {
  std::size_t total = 0;
  for (const std::string& folder : folders) total += history_bench::StoredBars(folder);
  return total;
}

Figures RunSize(int securities, int idleMs) {
  Figures f;
  const std::string root =
      (fs::temp_directory_path() / ("history-run-bench-" + std::to_string(getpid()) + "-" + std::to_string(securities)))
          .string();
  const std::vector<std::string> program = MakeFolders(root + "/program", securities, kPerFolder);
  fs::copy(root + "/program", root + "/library", fs::copy_options::recursive);
  std::vector<std::string> library;
  for (const std::string& folder : program) library.push_back(root + "/library/" + fs::path(folder).filename().string());
  for (const auto& folders : {program, library})
    for (const std::string& folder : folders) bench::WaitUntilSettled(folder);

  std::vector<std::string> args = {SelfPath(), "--program", std::to_string(securities), std::to_string(idleMs)};
  args.insert(args.end(), program.begin(), program.end());
  std::istringstream out(Output(args));
  for (std::string word; out >> word;) {
    if (word != "figures") continue;
    f.reported = static_cast<bool>(out >> f.securities >> f.rows >> f.done >> f.peakKb >> f.answerUs >> f.runCpuS >>
                                   f.runS >> f.idlePercent >> f.scanGapMs >> f.afterScanMs);
  }

  for (const std::string& folder : library) {
    LibraryWriter writer(folder);
    const auto bars = writer.NextBars();
    const auto start = Clock::now();
    const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
    writer.Write(bars);
    f.baselineCpuS += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
    f.baselineS += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::size_t expected = std::size_t(securities) * (kStoredBars + kAnswerBars - 1);
  f.stored = StoredBars(program) == expected && StoredBars(library) == expected;
  fs::remove_all(root);
  return f;
}

// The smallest size's run with the median main-thread CPU per answer among SmallRuns():
// its few answers leave one run's figure at the mercy of the disk's noise, which the
// largest size's thousands of answers average out. Any run that measured nothing
// stands for the size, so that the verdicts say so.
int SmallRuns() { return bench::ShortRun() ? 1 : 5; }
Figures MedianRun(int securities, int idleMs) {
  std::vector<Figures> runs;
  for (int i = 0; i < SmallRuns(); ++i) {
    runs.push_back(RunSize(securities, idleMs));
    if (!runs.back().Measured(securities)) return runs.back();
  }
  std::nth_element(runs.begin(), runs.begin() + SmallRuns() / 2, runs.end(),
                   [](const Figures& a, const Figures& b) { return a.answerUs < b.answerUs; });
  return runs[std::size_t(SmallRuns() / 2)];
}

// msfl_bench's ratio of its history update to the same bytes written plainly; 0 when it did not run.
double FileLibraryRatio() {
  const std::string program = (fs::path(SelfPath()).parent_path() / "msfl_bench").string();
  if (!fs::exists(program)) return 0;
  std::vector<std::string> args = {program, "--benchmark_filter=HistoryUpdate"};
  if (bench::ShortRun()) args.push_back("--short");
  std::istringstream out(Output(args, true));
  // The line of the ratio msfl_bench's aim judges, not another history update's.
  const std::string judged = "history update 100 x 500 vs write the same bytes plainly";
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(judged, 0) != 0) continue;
    std::istringstream words(line.substr(judged.size()));
    double ratio = 0;
    words >> ratio;
    return ratio;
  }
  return 0;
}

// The verdicts on the aims, and the program's exit status for them all.
class Verdicts {
 public:
  const char* operator()(bool measured, bool within) {
    allMeasured_ = allMeasured_ && measured;
    allMet_ = allMet_ && within;
    return bench::Verdict(measured, within);
  }
  int ExitStatus() const { return bench::ExitStatus(allMeasured_, allMet_); }

 private:
  bool allMeasured_ = true;
  bool allMet_ = true;
};

int RunBench(const std::vector<int>& sizes, int idleMs) {
  msfl::Initialise(msfl::kApiVersion);
  std::vector<Figures> all;
  std::printf("%9s %6s %10s %12s %10s %10s %11s %9s %10s %10s %8s\n", "securities", "done", "peak MB",
              "answer CPU us", "run CPU s", "baseline s", "its CPU s", "ratio", "idle %", "scan gap", "after");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    Figures f = i == 0 ? MedianRun(size, idleMs) : RunSize(size, idleMs);
    const std::string note = !f.Measured(size) ? "  (not every row written: nothing measured)"
                             : i == 0 && SmallRuns() > 1 ? "  (the median of " + std::to_string(SmallRuns()) + " runs)"
                                                         : "";
    std::printf("%9d %6d %10.1f %12.1f %10.2f %10.2f %11.2f %9.2f %10.3f %7.1f ms %5.0f ms%s\n", size, f.done,
                double(f.peakKb) / 1024, f.answerUs, f.runCpuS, f.baselineS, f.baselineCpuS,
                f.baselineS > 0 ? f.runCpuS / f.baselineS : 0, f.idlePercent, f.scanGapMs, f.afterScanMs,
                note.c_str());
    std::fflush(stdout);
    all.push_back(f);
  }
  msfl::ShutDown();
  const Figures& small = all.front();
  const Figures& large = all.back();
  const bool smallMeasured = small.Measured(sizes.front()), largeMeasured = large.Measured(sizes.back());
  const double fileLibrary = FileLibraryRatio();
  Verdicts verdict;
  std::printf("\nAims (%d securities against %d):\n", sizes.back(), sizes.front());
  const double grown = double(large.peakKb - small.peakKb) / 1024;
  std::printf("1. peak memory %.1f MB above the smaller run (at most 64): %s\n", grown,
              verdict(smallMeasured && largeMeasured, grown <= 64));
  const double perAnswer = small.answerUs > 0 ? large.answerUs / small.answerUs : 0;
  const double run = large.baselineS > 0 ? large.runCpuS / large.baselineS : 0;
  const double runToCpu = large.baselineCpuS > 0 ? large.runCpuS / large.baselineCpuS : 0;
  std::printf("2. main-thread CPU per answer %.2fx the smaller run's (at most 1.2): %s; ", perAnswer,
              verdict(smallMeasured && largeMeasured, perAnswer <= 1.2));
  std::printf("run CPU %.2fx the file library's time (at most 2): %s (%.2fx its CPU alone)\n", run,
              verdict(largeMeasured && large.baselineS > 0, run <= 2), runToCpu);
  std::printf("3. idle CPU %.3f%% of a core with %d instruments known (under 0.5): %s\n", large.idlePercent,
              sizes.back(), verdict(largeMeasured, large.idlePercent < 0.5));
  std::printf("4. longest wait for messages during the scan %.1f ms (at most 100): %s\n", large.scanGapMs,
              verdict(largeMeasured, large.scanGapMs <= 100));
  std::printf("5. msfl_bench's history update %.2fx the same bytes written plainly (at most 1.5): %s\n", fileLibrary,
              verdict(fileLibrary > 0, fileLibrary <= 1.5));
  return verdict.ExitStatus();
}

std::vector<int> SizesOf(const std::string& text) {
  std::vector<int> sizes;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (const int n = std::atoi(part.c_str()); n > 0) sizes.push_back(n);
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LUMERO_ANSI_CODE_PAGE", "1251", 0);
  if (argc >= 4 && std::string(argv[1]) == "--program") {
    std::vector<std::string> folders(argv + 4, argv + argc);
    int qtArgc = 1;
    return RunProgram(qtArgc, argv, std::atoi(argv[2]), std::atoi(argv[3]), folders);
  }
  std::vector<int> sizes = {100, 1000, 5000};
  int idleSeconds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      sizes = {100, 1000};
      idleSeconds = 2;
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes = SizesOf(argv[++i]);
    } else if (a == "--idle" && i + 1 < argc) {
      idleSeconds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--short") {
      bench::MarkShortRun();
      sizes = {10, 30};
      idleSeconds = 1;
    } else {
      std::fprintf(stderr, "usage: history_run_bench [--quick | --short] [--sizes N,N,...] [--idle SECONDS]\n");
      return 2;
    }
  }
  if (sizes.size() < 2) {
    std::fprintf(stderr, "history_run_bench: the aims compare two sizes at least\n");
    return 2;
  }
  return RunBench(sizes, idleSeconds * 1000);
}
