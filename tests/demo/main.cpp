// The demo's test program: before anything else it moves into namespaces of
// its own (loopback the only network, its own processes the only ones), so
// that every peer it starts (the fake broker, the program) runs there too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "demo_run.h"
#include "private_namespaces.h"

int main(int argc, char** argv) {
  // First of all: a process that runs threads can no longer change its namespaces.
  if (const std::string problem = demo::EnterPrivateNamespaces(); !problem.empty())
    demo::NamespaceProblem() = "no network and process namespaces of the test's own here (" + problem + ")";
  else
    demo::NamespaceProblem().clear();
  // The demo talks to loopback only, never through a proxy of the environment.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // Without the namespaces the demo's own tests did not run: ctest is told so,
  // unless a test failed, which always fails the run.
  if (failed == 0 && !demo::NamespaceProblem().empty()) return demo::kNamespacesMissing;
  return failed;
}
