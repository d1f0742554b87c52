// Each library starts its own copy of the framework when it is loaded and
// stops it when it goes away: the copy that starts first takes the process's
// terminate handler and fault signals, and only that copy's stop gives them
// back. Every case runs in a child process of its own, so each begins with
// neither library loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace lumero::test {
namespace {

// The file of the module that holds code at address, or "" when none does.
std::string module_of(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Who answers std::terminate and SIGSEGV: a library's base name, or "none"
// when neither library does (the defaults, or a sanitizer's own handler).
std::string owner(const void* handler) {
  const std::string module = module_of(handler);
  for (const char* library : {GELVO_LIBRARY, QUILLON_LIBRARY})
    if (ends_with(module, base_name(library))) return base_name(library);
  return "none";
}

std::string terminate_owner() { return owner(reinterpret_cast<const void*>(std::get_terminate())); }

std::string fault_owner() {
  struct sigaction action{};
  ::sigaction(SIGSEGV, nullptr, &action);
  if (!(action.sa_flags & SA_SIGINFO) && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)) return "none";
  return owner(action.sa_flags & SA_SIGINFO ? reinterpret_cast<const void*>(action.sa_sigaction)
                                            : reinterpret_cast<const void*>(action.sa_handler));
}

bool loaded(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

void* load(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
    ::_exit(2);
  }
  return handle;
}

// Where a child reports; the Gelvo case points standard error elsewhere.
int g_report = STDERR_FILENO;

// Ends the child with a failure when the terminate handler and SIGSEGV do not
// belong to expected.
void expect_owner(const std::string& expected, const char* when) {
  const std::string terminate = terminate_owner();
  const std::string fault = fault_owner();
  if (terminate != expected || fault != expected) {
    ::dprintf(g_report, "%s: terminate handler of %s, SIGSEGV of %s; expected %s\n", when, terminate.c_str(),
              fault.c_str(), expected.c_str());
    ::_exit(3);
  }
}

const std::string gelvo = base_name(GELVO_LIBRARY);
const std::string quillon = base_name(QUILLON_LIBRARY);

TEST(FrameworkStart, QuillonStartsAtLoadStopsAtUnloadAndStartsAgain) {
  EXPECT_EXIT(
      {
        expect_owner("none", "before loading");
        for (int round = 0; round < 2; ++round) {
          void* library = load(QUILLON_LIBRARY);
          expect_owner(quillon, "loaded");
          ::dlclose(library);
          if (loaded(QUILLON_LIBRARY)) {
            std::fprintf(stderr, "the library stayed in the process after its last close\n");
            ::_exit(4);
          }
          expect_owner("none", "unloaded");
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Gelvo stays in the process once loaded (its protocol schemas live in the
// process-wide protobuf registry), so its framework stops when the process
// ends; a check registered before the load runs after that stop.
int g_leak_log = -1;

void check_after_gelvo_stopped() {
  expect_owner("none", "after the process's end stopped the library");
  char text[4096] = {};
  const ssize_t size = ::pread(g_leak_log, text, sizeof text - 1, 0);
  if (size > 0 && std::strstr(text, "Detected memory leaks!")) {
    ::dprintf(g_report, "leak report at the stop:\n%s\n", text);
    ::_exit(5);
  }
}

TEST(FrameworkStart, GelvoStartsAtLoadAndStopsWhenTheProcessEnds) {
  EXPECT_EXIT(
      {
        char name[] = "/tmp/gelvo-stop-XXXXXX";
        g_leak_log = ::mkstemp(name);
        ::unlink(name);
        std::atexit(&check_after_gelvo_stopped);
        g_report = ::dup(STDERR_FILENO);
        ::dup2(g_leak_log, STDERR_FILENO);  // the debug heap's report goes to standard error
        void* library = load(GELVO_LIBRARY);
        expect_owner(gelvo, "loaded");
        ::dlclose(library);
        if (!loaded(GELVO_LIBRARY)) {
          ::dprintf(g_report, "the library left the process at its close\n");
          ::_exit(4);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FrameworkStart, FirstLibraryToStartKeepsTheHandlersAndOnlyItsStopGivesThemBack) {
  EXPECT_EXIT(
      {
        void* first = load(QUILLON_LIBRARY);
        void* second = load(GELVO_LIBRARY);
        expect_owner(quillon, "Quillon, then Gelvo loaded");
        ::dlclose(second);
        expect_owner(quillon, "Gelvo closed");
        ::dlclose(first);
        expect_owner("none", "Quillon unloaded");
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        void* first = load(GELVO_LIBRARY);
        void* second = load(QUILLON_LIBRARY);
        expect_owner(gelvo, "Gelvo, then Quillon loaded");
        ::dlclose(second);
        if (loaded(QUILLON_LIBRARY)) ::_exit(4);
        expect_owner(gelvo, "Quillon unloaded");
        ::dlclose(first);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumero::test
