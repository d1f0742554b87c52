// A whole history update as the program runs it: the update timer's run over
// folders of 100, 1,000 and 5,000 daily securities of 1,000 bars (at most 500
// securities a folder), with libGelvo.so and libQuillon.so loaded from the
// program's folder, the window's logic (connection, history table and run)
// and the fake broker answering 500 candles per security. Each size runs in a
// process of its own, so that its peak memory is its own; beside it, the same
// bars are written straight through the file library into a copy of its
// folders (history_write_bench's baseline).
//
// Printed per size: peak resident memory, main-thread CPU per answer, the
// run's CPU (every thread of the program) against the baseline's time and its CPU, the idle CPU
// after the run with every instrument known to Gelvo, and the longest time
// the scan keeps messages waiting; then the aims, met or not, with
// msfl_bench's history update for the fifth.
//
//   history_run_bench [--quick] [--sizes N,N,...] [--idle SECONDS]
//     --quick  sizes 100 and 1,000, two seconds of idle
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <fcntl.h>
#include <pugixml.hpp>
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
#include "gelvo/IGelvo.h"
#include "history_bars.h"
#include "history_window.h"
#include "logic/connection_controller.h"
#include "logic/library_loader.h"
#include "quillon/exports.h"
#include "settled_folder.h"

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
  int securities = 0, rows = 0, done = 0, answers = 0;
  long peakKb = 0;
  double answerUs = 0;     // main-thread CPU per answer
  double runCpuS = 0;      // every thread, scan to end of run
  double runS = 0;         // wall time of the same
  double idlePercent = 0;  // of one core
  double scanGapMs = 0;    // longest time between the scan's yields
  double afterScanMs = 0;  // from the scan's last yield until messages run again
  double baselineS = 0;    // the same bars straight through the file library
  double baselineCpuS = 0; // its CPU, without the waits for the disk
  bool stored = false;     // both sides hold every bar afterwards
};

// ---- The program's side, in a process of its own ----

// The window as the connection sees it.
class Host final : public lumero::IConnectionHost {
 public:
  HistoryWindow* window = nullptr;
  bool authorized = false;
  int answers = 0;
  double answerCpu = 0;

  void BeforeFirstConnect() override {}
  lumero::ConnectionSettings Settings() override { return {"demo", "demo", false, "", ""}; }
  void StateChanged() override {}
  void AppendLog(const QString&) override {}
  void LoginRefused() override {}
  void FirstAuthorization() override { authorized = true; }
  void OnTrade(const std::string&, const Gelvo::TradeRec&) override {}
  void OnHistory(const lumero::HistoryBlock& block) override {
    const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    if (window != nullptr) window->OnHistory(block);
    answerCpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    ++answers;
  }
  void OnSearchIssue(const std::string& code) override {
    if (window != nullptr) window->OnSearchIssue(code);
  }
  void OnInstrument(const std::string&, const lumero::InstrumentInfo&) override {}
};

int RunProgram(int argc, char** argv, int securities, int idleMs, const std::vector<std::string>& folders) {
  QCoreApplication app(argc, argv);
  lumero::FolderLibraryLoader loader(LUMERO_LIBRARY_FOLDER "/");
  void* gelvoLibrary = loader.Load(lumero::kGelvoLibrary);
  void* quillonLibrary = loader.Load(lumero::kQuillonLibrary);
  auto newGelvo = gelvoLibrary ? reinterpret_cast<Gelvo::IGelvo* (*)()>(loader.Symbol(gelvoLibrary, "NewIGelvo")) : nullptr;
  auto newGroup = quillonLibrary ? reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
                                       loader.Symbol(quillonLibrary, "NewMetaStockPortfolioGroup"))
                                 : nullptr;
  if (newGelvo == nullptr || newGroup == nullptr) {
    std::fprintf(stderr, "libGelvo.so or libQuillon.so is not there\n");
    return 1;
  }
  Gelvo::IGelvo* gelvo = newGelvo();
  IMetaStockPortfolioGroup* group = newGroup();

  fakes::broker_process broker;
  for (int i = 0; i < securities; ++i)
    broker.must("instrument " + SymbolOf(i) + " " + std::to_string(kFirstId + i) + " 2 145");
  broker.must("history_end " + std::to_string(TimeOf(kStoredBars - 1 + kAnswerBars - 1)));

  pugi::xml_document servers;
  pugi::xml_node list = servers.append_child("list");
  list.append_child("server").text().set(broker.url().c_str());
  lumero::ServerList serverList(list, "servers.xml");
  Host host;
  lumero::ConnectionController connection(gelvo, serverList, host);
  connection.Connect();
  if (!RunUntil([&] { return host.authorized; }, 60000)) {
    std::fprintf(stderr, "the login did not succeed\n");
    return 1;
  }

  HistoryWindow window(*group, folders, [gelvo](const Gelvo::HistoryRequestRec* requests, unsigned count) {
    gelvo->RequestHistoryList(requests, count);
  });
  host.window = &window;
  Figures f;
  f.securities = securities;
  double lastYield = 0;
  const auto yield = [&] {
    const double now = WallSeconds();
    f.scanGapMs = std::max(f.scanGapMs, (now - lastYield) * 1000);
    QCoreApplication::processEvents();
    lastYield = WallSeconds();
  };

  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = WallSeconds();
  lastYield = wall0;
  connection.ClearFirstAuthorization();
  window.UpdateHistory(kAnswerBars, yield);
  f.afterScanMs = (WallSeconds() - lastYield) * 1000;
  const bool ended = RunUntil([&] { return !window.InProgress(); }, 30 * 60 * 1000);
  f.runCpuS = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  f.runS = WallSeconds() - wall0;
  f.peakKb = PeakKb();
  f.rows = window.Rows();
  f.done = window.RowsDone();
  f.answers = host.answers;
  f.answerUs = host.answers > 0 ? host.answerCpu / host.answers * 1e6 : 0;
  if (!ended) std::fprintf(stderr, "the run did not end\n");

  // Idle, connected, every instrument known.
  const double idle0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), idleWall0 = WallSeconds();
  Idle(idleMs);
  f.idlePercent = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - idle0) / (WallSeconds() - idleWall0) * 100;

  std::printf("figures %d %d %d %d %ld %.3f %.6f %.6f %.4f %.3f %.3f\n", f.securities, f.rows, f.done, f.answers,
              f.peakKb, f.answerUs, f.runCpuS, f.runS, f.idlePercent, f.scanGapMs, f.afterScanMs);
  std::fflush(stdout);
  connection.Disconnect(false);
  gelvo->Release();
  group->Release();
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
    out >> f.securities >> f.rows >> f.done >> f.answers >> f.peakKb >> f.answerUs >> f.runCpuS >> f.runS >>
        f.idlePercent >> f.scanGapMs >> f.afterScanMs;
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

// msfl_bench's ratio of its history update to the same bytes written plainly; 0 when it did not run.
double FileLibraryRatio() {
  const std::string bench = (fs::path(SelfPath()).parent_path() / "msfl_bench").string();
  if (!fs::exists(bench)) return 0;
  std::istringstream out(Output({bench, "--benchmark_filter=HistoryUpdate"}, true));
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("history update", 0) != 0) continue;
    std::istringstream words(line.substr(line.find("plainly") + 7));
    double ratio = 0;
    words >> ratio;
    return ratio;
  }
  return 0;
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

int RunBench(const std::vector<int>& sizes, int idleMs) {
  msfl::Initialise(msfl::kApiVersion);
  std::vector<Figures> all;
  std::printf("%9s %6s %10s %12s %10s %10s %11s %9s %10s %10s %8s\n", "securities", "done", "peak MB",
              "answer CPU us", "run CPU s", "baseline s", "its CPU s", "ratio", "idle %", "scan gap", "after");
  for (const int size : sizes) {
    Figures f = RunSize(size, idleMs);
    std::printf("%9d %6d %10.1f %12.1f %10.2f %10.2f %11.2f %9.2f %10.3f %7.1f ms %5.0f ms%s\n", f.securities,
                f.done, double(f.peakKb) / 1024, f.answerUs, f.runCpuS, f.baselineS, f.baselineCpuS,
                f.baselineS > 0 ? f.runCpuS / f.baselineS : 0, f.idlePercent, f.scanGapMs, f.afterScanMs,
                f.done == size && f.answers == size && f.stored ? "" : "  (not every row written: figures unequal)");
    std::fflush(stdout);
    all.push_back(f);
  }
  msfl::ShutDown();
  if (all.size() < 2) return 0;
  const Figures& small = all.front();
  const Figures& large = all.back();
  const double fileLibrary = FileLibraryRatio();
  std::printf("\nAims (%d securities against %d):\n", large.securities, small.securities);
  const double grown = double(large.peakKb - small.peakKb) / 1024;
  std::printf("1. peak memory %.1f MB above the smaller run (at most 64): %s\n", grown, Met(grown <= 64));
  const double perAnswer = small.answerUs > 0 ? large.answerUs / small.answerUs : 0;
  const double run = large.baselineS > 0 ? large.runCpuS / large.baselineS : 0;
  const double runToCpu = large.baselineCpuS > 0 ? large.runCpuS / large.baselineCpuS : 0;
  std::printf("2. main-thread CPU per answer %.2fx the smaller run's (at most 1.2): %s; run CPU %.2fx the file "
              "library's time (at most 2): %s (%.2fx its CPU alone)\n",
              perAnswer, Met(perAnswer > 0 && perAnswer <= 1.2), run, Met(run > 0 && run <= 2), runToCpu);
  std::printf("3. idle CPU %.3f%% of a core with %d instruments known (under 0.5): %s\n", large.idlePercent,
              large.securities, Met(large.idlePercent < 0.5));
  std::printf("4. longest wait for messages during the scan %.1f ms (at most 100): %s\n", large.scanGapMs,
              Met(large.scanGapMs <= 100));
  if (fileLibrary > 0)
    std::printf("5. msfl_bench's history update %.2fx the same bytes written plainly (at most 1.5): %s\n", fileLibrary,
                Met(fileLibrary <= 1.5));
  else
    std::printf("5. msfl_bench did not run beside this program: not measured\n");
  return 0;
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
    } else {
      std::fprintf(stderr, "usage: history_run_bench [--quick] [--sizes N,N,...] [--idle SECONDS]\n");
      return 2;
    }
  }
  return RunBench(sizes, idleSeconds * 1000);
}
