// scripts/run as its users end it, run on the programs of the build as they
// are: Ctrl+C typed in its terminal, a SIGINT to the script's process group,
// or a TERM to the script alone (a service manager, a session's end), ends the
// program as its Exit does, settings saved, then the fake broker and the
// virtual X server, and removes the run's folder; without a display it says
// so before it builds or starts anything.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo_run.h"

namespace demo {
namespace {

using namespace std::chrono_literals;

// A process as /proc tells it.
struct Process {
  pid_t pid = 0;
  std::string name;
  char state = '?';
};

// The live processes of the test's process namespace but this one; those
// that ended and wait to be reaped (Z) are not.
std::vector<Process> LiveProcesses() {
  std::vector<Process> live;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == ::getpid()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ...
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = '?';
    if (std::sscanf(line.c_str() + close + 1, " %c", &state) != 1) continue;
    if (state != 'Z') live.push_back({std::stoi(pid), line.substr(open + 1, close - open - 1), state});
  }
  return live;
}

// The names of the live processes that were not in before.
std::vector<std::string> StartedSince(const std::vector<Process>& before) {
  std::vector<std::string> names;
  for (const Process& p : LiveProcesses()) {
    bool old = false;
    for (const Process& b : before) old = old || b.pid == p.pid;
    if (!old) names.push_back(p.name);
  }
  return names;
}

// Whether a TCP connection to that port on this machine is established (the
// network namespace holds this test's connections only).
bool ConnectedTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    unsigned remotePort = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*d: %*x:%*x %*x:%x %x", &remotePort, &state) == 2 && int(remotePort) == port &&
        state == 1)
      return true;
  }
  return false;
}

// The broker's port from what the script printed; 0 before it did.
int BrokerPort(const std::string& output) {
  const std::string mark = "Fake broker on 127.0.0.1:";
  const auto at = output.find(mark);
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + mark.size());
}

bool Runs(const std::vector<Process>& processes, const std::string& name) {
  for (const Process& p : processes)
    if (p.name == name) return true;
  return false;
}

// scripts/run started as a terminal starts a command: in a process group of
// its own, with the signals' default actions. Either its standard output and
// error are a pipe read here, or it runs in a terminal of its own (a
// pseudo-terminal whose session it leads, its process group in the
// foreground), whose screen is read here and whose keys are typed here.
class RunScript {
 public:
  enum Where { kPipe, kTerminal };

  explicit RunScript(const std::vector<std::string>& overrides, std::vector<std::string> arguments = {},
                     Where where = kPipe) {
    std::vector<std::string> environment = EnvironmentWith(overrides);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    arguments.insert(arguments.begin(), RUN_SCRIPT);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (where == kTerminal)
      StartInTerminal(argv, env);
    else
      StartWithPipe(argv, env);
    if (output_ >= 0) ::fcntl(output_, F_SETFL, O_NONBLOCK);
  }
  ~RunScript() {
    // A script that failed its test takes nothing along into the next one.
    if (pid_ > 0 && status_ < 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  pid_t pid() const { return pid_; }
  // Types into its terminal.
  bool Type(std::string_view keys) { return ::write(output_, keys.data(), keys.size()) == ssize_t(keys.size()); }
  // What it wrote so far.
  const std::string& Output() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) output_text_.append(buffer, std::size_t(n));
    return output_text_;
  }
  // Waits for its end; its wait status, or -1 when it still runs after the time given.
  int WaitEnd(std::chrono::seconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; status_ < 0;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      Output();
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(20ms);
    }
    Output();
    return status_;
  }
  // Waits until done holds, at most the time given.
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      Output();
      if (done()) return true;
    }
    return false;
  }

 private:
  void StartWithPipe(const std::vector<char*>& argv, const std::vector<char*>& env) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    output_ = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
  }
  void StartInTerminal(const std::vector<char*>& argv, const std::vector<char*>& env) {
    int terminal = -1;
    pid_ = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], argv.data(), env.data());
      ::_exit(127);
    }
    output_ = terminal;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::string output_text_;
};

// What a file's saves look like from its folder: each one that ends in the
// file's name, written in place or moved there.
class SavesOf {
 public:
  SavesOf(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~SavesOf() {
    if (fd_ >= 0) ::close(fd_);
  }
  // How many were seen since the last call.
  int Count() {
    int saves = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && name_ == event->name) ++saves;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return saves;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// The environment of a run on the build's own programs, everything it writes under folder.
std::vector<std::string> RunEnvironment(const QTemporaryDir& folder) {
  const std::string path = folder.path().toStdString();
  return {"LUMERO_RUN_BIN=" LUMERO_PROGRAM_FOLDER, "TMPDIR=" + path, "XDG_CONFIG_HOME=" + path + "/config",
          "XDG_DATA_HOME=" + path + "/data", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
}

// The run's folders (a copy of the program and its libraries) under folder.
QStringList RunFolders(const QTemporaryDir& folder) {
  return QDir(folder.path()).entryList({QStringLiteral("lumero-run.*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST(RunScript, CtrlCInItsTerminalOrATermEndsTheProgramAndTheBrokerAndRemovesTheRunsFolder) {
  if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
  const struct {
    const char* end;
    bool group;  // the signal goes to the script's process group, as a terminal's Ctrl+C
    int signal, exitStatus;
  } ends[] = {{"Ctrl+C", true, SIGINT, 130}, {"TERM to the script", false, SIGTERM, 143}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.end);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::string> environment = RunEnvironment(folder);
    environment.insert(environment.end(), {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="});
    const std::vector<Process> before = LiveProcesses();
    RunScript run(environment);
    ASSERT_GT(run.pid(), 0);
    // The program is up and has connected to the broker by itself.
    ASSERT_TRUE(run.WaitFor(
        [&] {
          const std::vector<Process> live = LiveProcesses();
          const int port = BrokerPort(run.Output());
          return Runs(live, "lumero") && Runs(live, "fake_broker") && port > 0 && ConnectedTo(port);
        },
        60s))
        << run.Output();
    ASSERT_EQ(RunFolders(folder).size(), 1) << run.Output();

    ASSERT_EQ(::kill(e.group ? -run.pid() : run.pid(), e.signal), 0);
    const int status = run.WaitEnd(60s);
    ASSERT_NE(status, -1) << "the script still runs after " << e.end << "\n" << run.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == e.exitStatus) << "status " << status << "\n"
                                                                          << run.Output();
    EXPECT_EQ(StartedSince(before), std::vector<std::string>{}) << "the program and the broker end with the script";
    EXPECT_EQ(RunFolders(folder), QStringList()) << "the run's folder goes with them";
    // Here they are children of this process, the first of its process table: their ends are reaped.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}

// Ctrl+C typed in the terminal reaches every process of its foreground
// process group: the program, on a virtual X server the script started,
// still saves its settings, and only then do the broker and the X server go.
TEST(RunScript, CtrlCTypedInItsTerminalSavesTheSettingsBeforeTheBrokerAndTheXServerGo) {
  if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::vector<std::string> environment = RunEnvironment(folder);
  environment.insert(environment.end(), {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="});
  const std::vector<Process> before = LiveProcesses();
  RunScript run(environment, {"--xvfb"}, RunScript::kTerminal);
  ASSERT_GT(run.pid(), 0);
  ASSERT_TRUE(run.WaitFor(
      [&] {
        const std::vector<Process> live = LiveProcesses();
        const int port = BrokerPort(run.Output());
        return Runs(live, "lumero") && Runs(live, "fake_broker") && Runs(live, "Xvfb") && port > 0 &&
               ConnectedTo(port);
      },
      60s))
      << run.Output();
  const QStringList runs = RunFolders(folder);
  ASSERT_EQ(runs.size(), 1) << run.Output();
  SavesOf saves((folder.path() + "/" + runs[0]).toStdString(), "lumero.cfg");
  saves.Count();  // what the start wrote

  ASSERT_TRUE(run.Type("\x03"));
  const int status = run.WaitEnd(60s);
  ASSERT_NE(status, -1) << "the script still runs after Ctrl+C\n" << run.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status << "\n" << run.Output();
  EXPECT_GE(saves.Count(), 1) << "the settings were not saved\n" << run.Output();
  EXPECT_EQ(run.Output().find("X11 connection"), std::string::npos) << run.Output();
  EXPECT_EQ(StartedSince(before), std::vector<std::string>{}) << "everything the script started ends with it";
  EXPECT_EQ(RunFolders(folder), QStringList()) << "the run's folder goes with them";
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(RunScript, WithoutADisplayItSaysWhatItNeedsBeforeBuildingOrStartingAnything) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::vector<std::string> environment = RunEnvironment(folder);
  environment.insert(environment.end(), {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="});
  RunScript run(environment);
  ASSERT_GT(run.pid(), 0);
  const int status = run.WaitEnd(60s);
  ASSERT_NE(status, -1) << run.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << run.Output();
  EXPECT_NE(run.Output().find("needs a graphical session"), std::string::npos) << run.Output();
  EXPECT_NE(run.Output().find("scripts/run --xvfb"), std::string::npos) << run.Output();
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << "no run folder was made";
}

}  // namespace
}  // namespace demo
