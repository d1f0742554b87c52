// The news page on the real window: Lumero itself on a virtual X server of
// this benchmark's own (Xvfb), each page served by the fake broker's web side.
// The window is asked as a window manager asks it whether it still answers
// (window_ping.h) all along; for each page the longest wait is taken twice:
// while the page arrives (from the page's request until the question about it
// is on screen) and while the Новости page is shown (from the answer Yes,
// pressed in the question, until the window has answered every ask within
// 50 ms for a second). Each run has a settings file of its own (the news host,
// no login) and a configuration folder of its own, so that every page is new.
// The pages are news_page_bench's: the ordinary one (the baseline) and the
// hostile ones; the aim is that the window never waits half a second.
//   news_window_bench [--short] [TEXT...]   (short: the ordinary page and one
//   hostile one; TEXT: only the pages whose description holds one of them)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "broker_process.h"
#include "news_pages.h"
#include "short_run.h"
#include "window_ping.h"

extern char** environ;

namespace {

using lumero::bench::Clock;
using lumero::bench::WindowPing;
using std::chrono::milliseconds;

constexpr auto kAim = milliseconds(500);

// Starts argv with the environment of this process changed by overrides
// ("NAME=value"; "NAME=" alone takes NAME out), its output into log and, when
// given, the descriptor keep as its descriptor 3; -1 when it cannot be started.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& overrides, const std::string& log,
            int keep = -1) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : overrides) replaced |= entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& o : overrides)
    if (o.back() != '=') environment.push_back(o);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, 3);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// Ends a child: asked first, killed when it does not end within the wait.
void End(pid_t pid, milliseconds wait = milliseconds(10000)) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (const Clock::time_point until = Clock::now() + wait; Clock::now() < until;) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Xvfb on a display it picks itself.
class VirtualScreen {
 public:
  explicit VirtualScreen(const std::string& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1366x768x24", "-nolisten", "tcp"}, {}, log, fds[1]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() { End(pid_); }
  // Empty when it did not start.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Result {
  std::string what;
  Clock::duration arrival{}, shown{};
  std::string problem;  // empty: measured
};

// Asks the window until ready says so or the time is up; whether ready did.
template <typename Ready>
bool PingUntil(WindowPing& ping, unsigned window, milliseconds most, Ready ready) {
  for (const Clock::time_point until = Clock::now() + most; Clock::now() < until;) {
    if (ready()) return true;
    ping.PingUntil(window, Clock::now() + milliseconds(50));
  }
  return ready();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Result Measure(const lumero::bench::news::PageMaker& page, const std::string& program_path, const std::string& display,
               const std::string& folder) {
  Result result{page.what, {}, {}, {}};
  // The news marker, and the page within the size cap with it.
  QString text = page.make();
  if (!text.contains(QStringLiteral("<!--NEWS-->"))) text.prepend(QStringLiteral("<!--NEWS-->"));
  QByteArray bytes = text.toUtf8();
  constexpr auto kCap = static_cast<qsizetype>(lumero::NewsPage::kMaxBytes);
  while (bytes.size() > kCap) {
    text.truncate(static_cast<qsizetype>(static_cast<double>(text.size()) * kCap / static_cast<double>(bytes.size())));
    bytes = text.toUtf8();
  }
  const std::string pagePath = folder + "/page.html", settings = folder + "/lumero.cfg";
  std::ofstream(pagePath, std::ios::binary).write(bytes.constData(), bytes.size());

  fakes::broker_process broker;
  if (broker.command("news_page " + pagePath) != std::vector<std::string>{"ok"}) {
    result.problem = "the fake broker did not take the page";
    return result;
  }
  std::ofstream(settings) << "<?xml version=\"1.0\"?>\n<SETTINGS><WebHost>127.0.0.1:" << broker.web_port()
                          << "</WebHost></SETTINGS>\n";
  const pid_t program =
      Start({program_path, settings},
            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
             "XDG_RUNTIME_DIR=" + folder, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "WAYLAND_DISPLAY=",
             "http_proxy=", "HTTP_PROXY=", "https_proxy=", "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY="},
            folder + "/lumero.log");
  if (program < 0) {
    result.problem = "Lumero did not start";
    return result;
  }
  WindowPing ping(display);
  unsigned window = 0, question = 0;
  const auto requested = [&] {
    for (const std::string& line : broker.web_requests())
      if (line.find("news.html") != std::string::npos) return true;
    return false;
  };
  Clock::time_point asked{}, answered{};
  // The page is asked for a few seconds after the main window opens, when the start's own window is gone.
  for (const Clock::time_point until = Clock::now() + milliseconds(30000); !requested() && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(20));
  asked = Clock::now();
  if (ping.Connected()) window = ping.FindWindow(program, "Lumero");
  if (!requested()) {
    result.problem = "the page was not asked for";
  } else if (window == 0) {
    result.problem = "no main window";
  } else if (!PingUntil(ping, window, milliseconds(60000),
                        [&] { return (question = ping.FindWindow(program, "News")) != 0; })) {
    result.problem = "no question about the page";
  } else {
    result.arrival = ping.LongestWait(asked, Clock::now());
    ping.PressReturn(question);
    answered = Clock::now();
    // A key pressed before the box took the focus is lost: it is pressed again.
    Clock::time_point pressed = answered;
    const auto settled = [&] {
      if (const unsigned still = ping.FindWindow(program, "News"); still != 0) {
        if (Clock::now() - pressed > milliseconds(2000)) {
          ping.PressReturn(still);
          pressed = Clock::now();
        }
        return false;
      }
      return ping.QuickFor(milliseconds(1000), milliseconds(50));
    };
    if (!PingUntil(ping, window, milliseconds(30000), settled)) {
      // Which of the two it waited for: the question to go, or the window to answer quickly.
      const Clock::time_point now = Clock::now();
      result.problem = ping.FindWindow(program, "News") != 0
                           ? "the question stayed after the answer"
                           : "the window did not settle after the answer (longest wait of the last second " +
                                 std::to_string(static_cast<long long>(Ms(ping.LongestWait(now - milliseconds(1000), now)))) +
                                 " ms)";
    }
    result.shown = ping.LongestWait(answered, Clock::now());
  }
  End(program);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0)
      bench::MarkShortRun();
    else
      only.emplace_back(argv[i]);
  }
  QTemporaryDir folder;
  VirtualScreen screen(folder.filePath(QStringLiteral("xvfb.log")).toStdString());
  if (screen.Display().empty()) {
    std::fprintf(stderr, "news_window_bench: Xvfb did not start (scripts/setup installs it)\n");
    return 1;
  }
  // The program and its libraries under a name of their own: the program
  // refuses to start beside any other whose name holds its own, as the test
  // programs of a busy machine do.
  const std::filesystem::path program = folder.filePath(QStringLiteral("program")).toStdString();
  std::error_code error;
  std::filesystem::create_directories(program, error);
  for (const char* file : {"lumero", "libGelvo.so", "libQuillon.so"})
    std::filesystem::copy_file(std::filesystem::path(LUMERO_PROGRAM_FOLDER) / file,
                               program / (file == std::string("lumero") ? "news_window_subject" : file), error);
  if (error) {
    std::fprintf(stderr, "news_window_bench: cannot copy the program: %s\n", error.message().c_str());
    return 1;
  }
  const auto& pages = lumero::bench::news::Pages();
  std::vector<Result> results;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string what = pages[i].what;
    bool wanted = i == 0 || (only.empty() && !bench::ShortRun());
    if (bench::ShortRun() && what.find("found by fuzzing") != std::string::npos) wanted = true;
    for (const std::string& text : only) wanted |= what.find(text) != std::string::npos;
    if (!wanted) continue;
    QTemporaryDir run(folder.filePath(QStringLiteral("run-XXXXXX")));
    results.push_back(Measure(pages[i], (program / "news_window_subject").string(), screen.Display(), run.path().toStdString()));
    const Result& r = results.back();
    if (!r.problem.empty())
      std::fprintf(stderr, "news_window_bench: %s: not measured (%s)\n", r.what.c_str(), r.problem.c_str());
  }

  // A page's figure: the longer of its two waits.
  const auto longest = [](const Result& r) { return std::max(Ms(r.arrival), Ms(r.shown)); };
  const Result& baseline = results.front();
  std::printf("\nNews page on the real window (Lumero on Xvfb, the page from the fake broker's web side): the longest "
              "the window left the user waiting; ratio 1.00 = the ordinary page's longer wait:\n");
  std::printf("%-64s %14s %14s %7s\n", "page", "as it arrives", "as it shows", "ratio");
  bool measured = true, met = true;
  for (const Result& r : results) {
    if (!r.problem.empty()) {
      std::printf("%-64s not measured: %s\n", r.what.c_str(), r.problem.c_str());
      measured = false;
      continue;
    }
    std::printf("%-64s %11.0f ms %11.0f ms %7.2f\n", r.what.c_str(), Ms(r.arrival), Ms(r.shown),
                longest(r) / std::max(1.0, longest(baseline)));
    met = met && r.arrival < kAim && r.shown < kAim;
  }
  std::printf("aim: the window never waits %lld ms on a page: %s\n", static_cast<long long>(kAim.count()),
              bench::Verdict(measured, met));
  return bench::ExitStatus(measured, met);
}
