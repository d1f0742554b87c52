// The real program killed during its unattended history update:
//
//   msfl_lumero_kills [--random N] [--calls [STEP]] [--workers W] [--spread MS] [--minute MS]
//   msfl_lumero_kills --short   (as the test suite runs it: two workers, two random kills each,
//                                kills at file calls 1, 901, 1801 and 2701 (a run makes thousands),
//                                minutes of 300 ms)
//
// Each worker runs its own fake broker and its own copy of the program (named lmr<w>, so
// that copies do not take each other, or a Lumero of someone else, for a second copy) over
// two data folders made vendor-like: the demo's folder and the vendor's sample folder
// (MASTER, EMASTER, XMASTER), both with every index record's last day ten years after its
// bars. --random N: N kills in all, each at a random moment up to --spread ms (100) after the
// run's first change (its journal written into a folder's lock file); after each kill another program (this library in a copy of
// the folder, without its lock file) adds a security with bars to one folder, and the next
// start must keep it. --calls: the program killed at each call that changes or syncs a file
// in the folders (a preloaded library kills it: msfl_kill_at), from the folders as made,
// until a run outlives its update; with STEP, at every STEP-th such call. --minute MS: the
// program's update timer counts minutes of MS milliseconds (the preloaded library shortens it;
// a real minute by default).
//
// After every kill, before anything repairs the folders, a reader that knows the format and
// nothing of this library (plain_reader.h) must find each folder as before or after: every
// count matching its file's size, every security with its bars of before or with those of an
// update (all but the last kept, the last one's day or time again, new bars after it), and
// no index record naming a day its price file lacks but the vendor's days where they stood.
// Prints each kill and a summary; exits non-zero on any problem, and then leaves its working
// folder for a look (it removes it otherwise).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <pugixml.hpp>

#include "broker_process.h"
#include "plain_reader.h"
#include "vendor_folder.h"
#include "posix_io.h"

extern char** environ;

namespace msfl::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::mutex printing;
template <typename... Args>
void Say(const char* format, Args... args) {
  std::lock_guard<std::mutex> lock(printing);
  std::printf(format, args...);
  std::fflush(stdout);
}

int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        const std::string& output = "/dev/null") {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.push_back(*e);
  for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Each listed security's bars by "<index> <price file> <symbol>" (EMASTER's records aside).
std::map<std::string, std::vector<PlainBar>> BarsOf(const FolderFiles& files) {
  std::map<std::string, std::vector<PlainBar>> out;
  std::vector<std::string> ignored;
  for (const PlainSecurity& s : PlainSecurities(files, ignored))
    if (s.listedBy != "EMASTER") out[s.listedBy + " " + s.file + " " + s.symbol] = PlainBars(files, s, ignored);
  return out;
}

// Whether `now` is `before` after a history update's save: all but the last bar kept, the
// last one's day (and time) again, new bars after it.
bool Updated(const std::vector<PlainBar>& before, const std::vector<PlainBar>& now) {
  if (now == before || before.empty()) return true;
  if (now.size() < before.size()) return false;
  for (std::size_t i = 0; i + 1 < before.size(); ++i)
    if (!(now[i] == before[i])) return false;
  const PlainBar &was = before.back(), &is = now[before.size() - 1];
  return was.date == is.date && was.time == is.time;
}

struct Folder {
  std::string path;
  FolderFiles made;     // as made: the vendor's days
  FolderFiles before;   // what the next run starts from, once its start has rolled back a cut-short change
  std::set<std::string> others;  // symbols another program added
};

// What a reader that knows nothing of this library finds wrong with the folder now, against
// the folder before the run.
std::vector<std::string> Problems(const Folder& f, const FolderFiles& now) {
  std::vector<std::string> problems = PlainReaderProblems(now);
  const auto was = BarsOf(f.before), is = BarsOf(now);
  for (const auto& [key, bars] : was) {
    const auto it = is.find(key);
    if (it == is.end())
      problems.push_back(key + " is no longer listed");
    else if (!Updated(bars, it->second))
      problems.push_back(key + " holds " + std::to_string(it->second.size()) + " bars, neither its " +
                         std::to_string(bars.size()) + " of before nor those of an update");
  }
  for (const std::string& symbol : f.others) {
    bool listed = false;
    for (const auto& [key, bars] : is) listed = listed || key.ends_with(" " + symbol);
    if (!listed) problems.push_back("another program's " + symbol + " is gone");
  }
  const auto apart = DaysNotHeld(f.made);
  const auto madeDates = RecordDates(f.made), dates = RecordDates(now);
  for (const auto& [record, what] : DaysNotHeld(now)) {
    const auto made = madeDates.find(record);
    if (!(apart.count(record) && made != madeDates.end() && made->second == dates.at(record)))
      problems.push_back(record + " " + what);
  }
  return problems;
}

bool JournalPending(const std::string& folder) {
  const auto lock = ReadFile(folder + "/MSFL.LCK");
  return lock.size() >= 8 && std::memcmp(lock.data(), "MSFLJNL2", 8) == 0;
}

// The folder as the next start finds it after rolling back a change cut short: this library
// opens a copy of it.
FolderFiles Recovered(const std::string& folder, const std::string& scratch) {
  fs::remove_all(scratch);
  fs::copy(folder, scratch);
  FolderNumber n = 0;
  if (OpenFolder(scratch.c_str(), &n, 0) == kOk) CloseFolder(n);
  FolderFiles files = ReadFolderFiles(scratch);
  files.erase("MSFL.LCK");
  return files;
}

class Worker {
 public:
  Worker(int id, const std::string& root, long minuteMs)
      : id_(id), minuteMs_(minuteMs), root_(root + "/w" + std::to_string(id)), run_(root_ + "/run") {
    fs::create_directories(root_);
    // The vendor's securities are instruments of the broker too.
    int number = 3000;
    for (const char* code : {".DJX", ".FCHI", "AZM.L", ".N225"})
      broker_.command("instrument " + std::string(code) + " " + std::to_string(++number) + " 2 145");
    const int made = Run({DEMO_DATA_EXE, run_, LUMERO_PROGRAM_FOLDER, std::to_string(broker_.port()),
                          std::to_string(broker_.web_port())});
    int status = 0;
    if (made < 0 || waitpid(made, &status, 0) != made || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("demo_data failed");
    program_ = run_ + "/program/lmr" + std::to_string(id);
    fs::rename(run_ + "/program/lumero", program_);
    fs::create_directories(run_ + "/Vendor");
    for (const auto& entry : fs::directory_iterator(std::string(MSFL_TEST_DATA) + "/equis_b")) {
      fs::copy_file(entry.path(), run_ + "/Vendor/" + entry.path().filename().string());
      fs::permissions(run_ + "/Vendor/" + entry.path().filename().string(), fs::perms::owner_write,
                      fs::perm_options::add);
    }
    pugi::xml_document settings;
    settings.load_file((run_ + "/lumero.cfg").c_str());
    pugi::xml_node stored = settings.child("SETTINGS");
    auto set = [&stored](const char* name, const std::string& value) {
      pugi::xml_node node = stored.child(name);
      if (!node) node = stored.append_child(name);
      node.text().set(value.c_str());
    };
    set("lbMetatockDataDir_Count", "2");
    set("lbMetatockDataDir_Item1", run_ + "/Vendor");
    set("chkUpdateTimer", "1");
    set("updownUpdateTimerInterval", "1");
    settings.save_file((run_ + "/lumero.cfg").c_str());
    for (const char* name : {"MetaStock", "Vendor"}) {
      Folder f;
      f.path = run_ + "/" + name;
      PushLastDaysOn(f.path);
      f.made = f.before = ReadFolderFiles(f.path);
      f.made.erase("MSFL.LCK");
      f.before.erase("MSFL.LCK");
      folders_.push_back(std::move(f));
    }
  }

  // Starts the program and kills it `delay` after the run's first history request; with
  // killAt, the preloaded library kills it at that file call, or it is killed 20 seconds after
  // that request. Whether it was killed before that; -1 when the run never asked for history.
  int Once(std::chrono::milliseconds delay, long killAt = 0) {
    broker_.command("clear");
    locksAt_.clear();
    for (const Folder& f : folders_) locksAt_.push_back(fs::exists(f.path + "/MSFL.LCK") ? fs::last_write_time(f.path + "/MSFL.LCK") : fs::file_time_type());
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                                    "DISPLAY=", "XDG_CONFIG_HOME=" + run_ + "/config",
                                    "XDG_DATA_HOME=" + run_ + "/data", "LUMERO_ANSI_CODE_PAGE=1251"};
    if (killAt > 0 || minuteMs_ != 60000) env.push_back(std::string("LD_PRELOAD=") + MSFL_KILL_AT_LIBRARY);
    if (minuteMs_ != 60000) env.push_back("MSFL_MINUTE_MS=" + std::to_string(minuteMs_));
    if (killAt > 0) {
      env.push_back("MSFL_KILL_AT=" + std::to_string(killAt));
      std::string in = "MSFL_KILL_IN=";
      for (const Folder& f : folders_) in += (in.back() == '=' ? "" : ":") + f.path;
      env.push_back(in);
    }
    const pid_t pid = Run({program_, run_ + "/lumero.cfg"}, env, root_ + "/program.log");
    if (pid < 0) return -1;
    int status = 0;
    auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    const auto started = Clock::now();
    bool asked = false, gone = false;
    while (!asked && !(gone = ended()) && Clock::now() - started < 180s) {
      std::this_thread::sleep_for(20ms);
      const auto requests = broker_.command("history_requests");
      asked = !requests.empty();
    }
    if (!asked && !gone) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    // The moment falls after the run's first change (its journal written into a lock file).
    if (killAt == 0) {
      const auto seen = Clock::now();
      while (!gone && !Written() && Clock::now() - seen < 10s) gone = ended();
    }
    const auto asking = Clock::now();
    while (!gone && Clock::now() - asking < (killAt > 0 ? std::chrono::milliseconds(20s) : delay)) {
      std::this_thread::sleep_for(1ms);
      gone = ended();
    }
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return gone && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : killAt > 0 ? 0 : 1;
  }

  // Checks every folder; counts the folders with a change cut short.
  std::vector<std::string> Check(int* cutShort) {
    std::vector<std::string> problems;
    for (Folder& f : folders_) {
      FolderFiles now = ReadFolderFiles(f.path);
      *cutShort += JournalPending(f.path) ? 1 : 0;
      now.erase("MSFL.LCK");
      for (const std::string& p : Problems(f, now)) problems.push_back(fs::path(f.path).filename().string() + ": " + p);
    }
    return problems;
  }

  // Another program adds a security with bars to one folder; then the state the next start
  // goes on from.
  void Meddle(int k) {
    Folder& f = folders_[std::size_t(k) % folders_.size()];
    const std::string copy = root_ + "/other", symbol = "OTHER" + std::to_string(k);
    fs::remove_all(copy);
    fs::copy(f.path, copy);
    fs::remove(copy + "/MSFL.LCK");
    FolderNumber n = 0;
    if (OpenFolder(copy.c_str(), &n, 0) == kOk) {
      SecurityInfo info = NewInfo(symbol, "Another program's security", 'D', 0);
      if (AddSecurity(n, &info, 0) == kOk && LockSecurity(info.handle, kLockWrite) == kOk) {
        for (int d = 1; d <= 3; ++d) {
          const PriceRec bar = Bar(20240100 + d, 0, float(d));
          WriteRecord(info.handle, &bar, kReplaceOrInsert);
        }
        UnlockSecurity(info.handle);
        f.others.insert(symbol);
      }
      CloseFolder(n);
    }
    for (const auto& entry : fs::directory_iterator(copy))
      if (entry.path().filename() != "MSFL.LCK")
        fs::copy_file(entry.path(), f.path + "/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
  }

  void TakeState() {
    for (Folder& f : folders_) f.before = Recovered(f.path, root_ + "/recovered");
  }

  // Puts the folders back as made.
  void Restore() {
    for (Folder& f : folders_) {
      fs::remove_all(f.path);
      fs::create_directories(f.path);
      for (const auto& [name, bytes] : f.made) WriteFile(f.path + "/" + name, bytes);
      f.before = f.made;
      f.others.clear();
    }
  }

  int Id() const { return id_; }

 private:
  // Whether a folder's lock file was written since the run began.
  bool Written() const {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      std::error_code error;
      const auto at = fs::last_write_time(folders_[i].path + "/MSFL.LCK", error);
      if (!error && at != locksAt_[i]) return true;
    }
    return false;
  }

  std::vector<fs::file_time_type> locksAt_;
  int id_;
  long minuteMs_;
  std::string root_, run_, program_;
  fakes::broker_process broker_;
  std::vector<Folder> folders_;
};

}  // namespace
}  // namespace msfl::test

int main(int argc, char** argv) {
  using namespace msfl::test;
  int randomKills = 0, workers = 3, spread = 100;
  long callStep = 0, minuteMs = 60000;
  int callRuns = 0;  // per worker; 0: until a run outlives its update
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool number = i + 1 < argc && std::atol(argv[i + 1]) > 0;
    if (a == "--random" && i + 1 < argc) randomKills = std::atoi(argv[++i]);
    else if (a == "--calls") callStep = number ? std::atol(argv[++i]) : 1;
    else if (a == "--workers" && i + 1 < argc) workers = std::max(1, std::min(9, std::atoi(argv[++i])));
    else if (a == "--spread" && i + 1 < argc) spread = std::atoi(argv[++i]);
    else if (a == "--minute" && number) minuteMs = std::atol(argv[++i]);
    else if (a == "--short") randomKills = 4, callStep = 900, callRuns = 2, workers = 2, minuteMs = 300;
    else {
      std::fprintf(stderr,
                   "usage: msfl_lumero_kills [--random N] [--calls [STEP]] [--workers W] [--spread MS] [--minute MS]\n"
                   "       msfl_lumero_kills --short\n");
      return 2;
    }
  }
  const bool calls = callStep > 0;
  msfl::Initialise(msfl::kApiVersion);
  char pattern[] = "/tmp/lumero-kills-XXXXXX";
  const std::string root = mkdtemp(pattern);
  std::printf("working in %s\n", root.c_str());
  std::atomic<int> kills = 0, cutShort = 0, problems = 0, next = 0, runs = 0;
  std::atomic<long> outlived = 1L << 30;  // the first file call no run reached
  std::vector<std::thread> threads;
  for (int w = 1; w <= workers; ++w) {
    threads.emplace_back([&, w] {
      try {
        Worker worker(w, root, minuteMs);
        std::mt19937 random(unsigned(w * 7919));
        for (int k; randomKills > 0 && (k = next++) < randomKills;) {
          const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, spread)(random));
          const int killed = worker.Once(delay);
          ++runs;
          if (killed < 0) {
            Say("worker %d: the run asked for no history\n", w);
            ++problems;
            continue;
          }
          int pending = 0;
          const auto found = worker.Check(&pending);
          kills += 1;
          cutShort += pending ? 1 : 0;
          Say("kill %d (worker %d, %lld ms after the first change): %s%s\n", k + 1, w, (long long)delay.count(),
              pending ? "a change cut short" : "between changes", found.empty() ? ", folders as before or after" : "");
          for (const std::string& p : found) Say("  PROBLEM %s\n", p.c_str());
          problems += int(found.size());
          worker.Meddle(k);
          worker.TakeState();
        }
        int callRun = 0;
        for (long at = 1 + callStep * (w - 1); calls && at < outlived && (callRuns == 0 || callRun++ < callRuns);
             at += workers * callStep) {
          worker.Restore();
          const int killed = worker.Once(0ms, at);
          ++runs;
          if (killed <= 0) {
            if (killed == 0) outlived = std::min<long>(outlived, at);
            Say("file call %ld (worker %d): the run %s\n", at, w, killed == 0 ? "outlived its update" : "asked for no history");
            continue;
          }
          int pending = 0;
          const auto found = worker.Check(&pending);
          kills += 1;
          cutShort += pending ? 1 : 0;
          Say("killed at file call %ld (worker %d): %s%s\n", at, w, pending ? "a change cut short" : "between changes",
              found.empty() ? ", folders as before or after" : "");
          for (const std::string& p : found) Say("  PROBLEM %s\n", p.c_str());
          problems += int(found.size());
        }
      } catch (const std::exception& e) {
        Say("worker %d: %s\n", w, e.what());
        ++problems;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%d runs, %d kills, %d of them in the middle of a change; %d problems\n", runs.load(), kills.load(),
              cutShort.load(), problems.load());
  if (calls) std::printf("every %ld-th file call below %ld killed once\n", callStep, outlived.load());
  // The folders stay for a look when something was wrong.
  if (problems == 0) {
    fs::remove_all(root);
  } else {
    std::printf("the folders stay in %s\n", root.c_str());
  }
  return problems == 0 ? 0 : 1;
}
