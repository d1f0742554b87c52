// Start and stop at library load and unload: a probe library with four
// start-up objects journals every step, with the framework's state at it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <exception>
#include <string>
#include <vector>

namespace {
// Filled by the probe library through vexrt_journal; each test clears it just before the load or
// loads whose lines it checks.
std::vector<std::string> g_journal;
}  // namespace

// Default visibility keeps this in the executable's exported symbols, where the probe's unresolved
// vexrt_journal reference binds to it while its step objects run inside dlopen and dlclose.
extern "C" __attribute__((visibility("default"))) void vexrt_journal(const char* line) { g_journal.push_back(line); }

namespace {

struct probe {
  // RTLD_NOW resolves every symbol at load, so a missing one fails dlopen and leaves the handle
  // null; RTLD_LOCAL keeps this copy's symbols from resolving references in a copy loaded later.
  explicit probe(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~probe() { close(); }
  // Clearing the handle after dlclose lets close be called more than once: the destructor after an
  // explicit close does nothing.
  void close() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
  template <typename F>
  F function(const char* name) {
    // Looks the name up in this copy's handle only, so the same export in A and in B gives two
    // different functions.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle;
};

// The start-up objects run inside dlopen and the stop inside dlclose, so the copy returned after
// close holds both halves of one cycle.
std::vector<std::string> load_and_unload(const char* path) {
  g_journal.clear();
  probe library(path);
  EXPECT_NE(library.handle, nullptr) << dlerror();
  library.close();
  return g_journal;
}

// "early" is made before the framework starts and destroyed after it stops, so its count and every
// handler flag are 0 both times; the four numbered steps nest inside it, the count rising 1 to 4
// and unwinding in reverse with all handlers held.
const std::vector<std::string> expected_cycle = {
    "early up count=0 purecall=0 invalid=0 faults=0 terminate=0",
    "one up count=1 purecall=1 invalid=1 faults=1 terminate=1",
    "two up count=2 purecall=1 invalid=1 faults=1 terminate=1",
    "three up count=3 purecall=1 invalid=1 faults=1 terminate=1",
    "four up count=4 purecall=1 invalid=1 faults=1 terminate=1",
    "four down count=4 purecall=1 invalid=1 faults=1 terminate=1",
    "three down count=3 purecall=1 invalid=1 faults=1 terminate=1",
    "two down count=2 purecall=1 invalid=1 faults=1 terminate=1",
    "one down count=1 purecall=1 invalid=1 faults=1 terminate=1",
    // After the stop and after the objects made at start: nothing of the framework is left.
    "early down count=0 purecall=0 invalid=0 faults=0 terminate=0",
};

TEST(Startup, FourStartupObjectsStartOnceAndStopOnce) { EXPECT_EQ(load_and_unload(PROBE_A), expected_cycle); }

// A second full load and unload repeats the same ten lines, so nothing of the first cycle is left
// in the process.
TEST(Startup, LoadingAgainStartsAgain) {
  EXPECT_EQ(load_and_unload(PROBE_A), expected_cycle);
  EXPECT_EQ(load_and_unload(PROBE_A), expected_cycle);
}

// With A loaded first, A holds the fault handling and B does not; unloading A puts back the
// default SIGSEGV action even while B stays loaded.
TEST(Startup, FirstCopyKeepsTheFaultsAndUnloadGivesThemBack) {
  probe a(PROBE_A);
  probe b(PROBE_B);
  ASSERT_NE(a.handle, nullptr);
  ASSERT_NE(b.handle, nullptr);
  EXPECT_TRUE(a.function<bool (*)()>("vexrt_probe_holds_faults")());
  EXPECT_FALSE(b.function<bool (*)()>("vexrt_probe_holds_faults")());
  a.close();
  struct sigaction segv {};
  // A null new action only reads the current disposition.
  sigaction(SIGSEGV, nullptr, &segv);
  EXPECT_EQ(segv.sa_handler, SIG_DFL);
  b.close();
}

// B's load must install its run-time reports but not faults or terminate, and neither its load nor
// its unload may change the terminate handler or the SIGSEGV action that A holds.
TEST(Startup, SecondCopyTakesNeitherFaultsNorTerminateAndItsUnloadLeavesThemAlone) {
  probe a(PROBE_A);
  ASSERT_NE(a.handle, nullptr);
  const std::terminate_handler held = std::get_terminate();
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  g_journal.clear();
  {
    probe b(PROBE_B);
    ASSERT_NE(b.handle, nullptr);
    // B starts its own framework with its own run-time handlers, but not these two.
    ASSERT_GE(g_journal.size(), 2u);
    // Entry 0 is B's early step; entry 1 is its first start-up object, written after B's framework
    // has started.
    EXPECT_EQ(g_journal[1], "one up count=1 purecall=1 invalid=1 faults=0 terminate=0");
    EXPECT_EQ(std::get_terminate(), held);
  }
  // B's last line shows its own framework fully stopped.
  EXPECT_EQ(g_journal.back(), "early down count=0 purecall=0 invalid=0 faults=0 terminate=0");
  EXPECT_EQ(std::get_terminate(), held);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  // A still holds the faults after B left.
  EXPECT_TRUE(a.function<bool (*)()>("vexrt_probe_holds_faults")());
}

// Both copies add a filter, but the fault reaches only A's, so standard error must hold exactly
// A's text and the process must end with code 1.
TEST(StartupDeathTest, FaultRunsOnlyTheFirstCopysFilters) {
  EXPECT_EXIT(
      {
        probe a(PROBE_A);
        probe b(PROBE_B);
        a.function<void (*)()>("vexrt_probe_add_filter")();
        b.function<void (*)()>("vexrt_probe_add_filter")();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1), "^A-filter;$");
}

// The pure call made in shape's constructor must reach the handler the start installed and end the
// process with code 1.
TEST(StartupDeathTest, PureCallReachesTheLibrarysHandlerAndEnds) {
  EXPECT_EXIT(
      {
        probe a(PROBE_A);
        a.function<void (*)()>("vexrt_probe_pure_call")();
      },
      ::testing::ExitedWithCode(1), "pure virtual method called");
}

// Each death test runs in its own child, so the loop checks both settings: a verbose run-time
// channel gives the alert a call stack and a quiet one leaves it empty, as stack_layer writes to
// standard error.
TEST(StartupDeathTest, PureCallAlertCarriesAStackOnlyWhenTheChannelIsVerbose) {
  for (const bool verbose : {true, false}) {
    EXPECT_EXIT(
        {
          probe a(PROBE_A);
          a.function<void (*)(bool)>("vexrt_probe_watch_crt")(verbose);
          a.function<void (*)()>("vexrt_probe_pure_call")();
        },
        ::testing::ExitedWithCode(1), verbose ? "alert stack=frames;" : "alert stack=empty;");
  }
}

TEST(Startup, InvalidArgumentReturnsToTheCallerWhileStarted) {
  probe a(PROBE_A);
  a.function<void (*)()>("vexrt_probe_invalid_parameter")();
  SUCCEED();  // the handler returned: without it the process would have ended
}

}  // namespace
