#include "vexil/patterns/singleton.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "vexil/patterns/guard.h"

namespace vexil {
// Lets the tests run the exit-time destruction early.
template <typename S>
struct singleton_testing {
  static void destroy() { S::destroy(); }
};
}  // namespace vexil

namespace {

using namespace vexil_test;

// The exit-time steps of a child process go down a pipe to the parent.
int g_report = -1;

void report(const char* step) {
  if (g_report >= 0) (void)!::write(g_report, step, std::strlen(step));
}

struct service_b {
  service_b() { report("B+"); }
  ~service_b() { report("B-"); }
};

struct service_a {
  service_a() {
    vexil::singleton<service_b>::instance();  // reached while A is being built
    report("A+");
  }
  ~service_a() { report("A-"); }
};

struct service_c {
  service_c() { report("C+"); }
  ~service_c() { report("C-"); }
};

// Runs body in a child process and returns what it reported, its exit included.
template <typename Body>
std::string run_child(Body body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    g_report = pipe_ends[1];
    body();
    std::exit(0);  // runs the exit list
  }
  ::close(pipe_ends[1]);
  std::string steps;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) steps.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) steps += " (child failed)";
  return steps;
}

TEST(Singleton, DestroyedAtExitInReverseOrderOfCompletedCreation) {
  const std::string steps = run_child([] {
    vexil::singleton<service_a>::instance();
    vexil::singleton<service_c>::instance();
    vexil::singleton<service_a>::instance();  // no second construction
  });
  EXPECT_EQ(steps, "B+A+C+C-A-B-");
}

struct dead_probe {};

// Destroying by hand leaves the exit list a second destroy to run, so this runs in a child.
TEST(Singleton, UseAfterDestructionThrowsTheDeadReferenceError) {
  const std::string steps = run_child([] {
    scoped_presenter sink;
    vexil::singleton<dead_probe>::instance();
    vexil::singleton_testing<vexil::singleton<dead_probe>>::destroy();
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        vexil::singleton<dead_probe>::instance();
        report("alive ");
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        const bool shaped = text.rfind("Situation: dead reference detected.\r\nWhere: at ", 0) == 0 &&
                            text.find("dead_refference") != std::string::npos &&
                            text.find(", file ") != std::string::npos && text.find(": line ") != std::string::npos;
        report(shaped ? "dead " : "misshapen ");
      }
    }
    vexil::singleton_testing<vexil::singleton<dead_probe>>::destroy();  // a second destroy
    const auto& shown = sink.presenter.shown();
    if (shown.size() == check_reports &&
        (!check_reports || (shown[0].find(L"Expression: !m_destroyed") != std::wstring::npos &&
                            shown[0].find(L"destroyed object.") != std::wstring::npos)))
      report("reported");
    // Leaves without running the exit list, whose destroy would report once more.
    std::fflush(nullptr);
    ::_exit(0);
  });
  EXPECT_EQ(steps, "dead dead reported");
}

int g_fragile_attempts = 0;

struct fragile {
  fragile() {
    if (++g_fragile_attempts == 1) throw std::runtime_error("first construction fails");
  }
};

TEST(Singleton, ConstructorThatThrowsLeavesItAbsent) {
  EXPECT_THROW(vexil::singleton<fragile>::instance(), std::runtime_error);
  EXPECT_NO_THROW(vexil::singleton<fragile>::instance());
  EXPECT_EQ(g_fragile_attempts, 2);
}

TEST(CriticalSectionGuard, TryingAHeldSectionHoldsNothing) {
  vexil::critical_section section;
  vexil::critical_section_guard owner(section, true);
  bool held_elsewhere = true;
  std::thread([&] {
    vexil::critical_section_guard attempt(section, false);
    held_elsewhere = attempt.held();
  }).join();
  EXPECT_FALSE(held_elsewhere);
  vexil::critical_section_guard again(section, false);  // recursive on the owning thread
  EXPECT_TRUE(again.held());
}

TEST(Guard, AccessorReachesTheValue) {
  vexil::guard_t<std::vector<int>, vexil::thread_safe> numbers;
  vexil::access(numbers)->push_back(4);
  EXPECT_EQ(vexil::access(numbers)->size(), 1u);
  vexil::guard_t<int, vexil::thread_unsafe> plain(7);
  EXPECT_EQ(*vexil::access(plain), 7);
}

}  // namespace
