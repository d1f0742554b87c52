#pragma once
// One demo run as scripts/run makes it: the fake broker with its web side, and
// the run folder that demo_data prepares for it (program copy with
// servers.xml, settings file, MetaStock data). Each test gets its own, inside
// the namespaces the test program entered at its start.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "broker_process.h"

namespace demo {

// Empty when the test program runs in namespaces of its own, else why not.
std::string& NamespaceProblem();
// The exit code of a run without failures whose namespace tests were skipped
// (ctest's SKIP_RETURN_CODE of the program).
inline constexpr int kNamespacesMissing = 77;

// The environment of this process, changed by overrides ("NAME=value" each).
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);
// Starts argv[0] with the environment of this process, changed by overrides;
// -1 when it cannot be started.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& overrides = {});
// Its exit code, or -1 when it did not exit normally.
int WaitFor(pid_t pid);

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string Settings() const { return run_ + "/lumero.cfg"; }
  std::string ProgramFolder() const { return run_ + "/program/"; }
  std::string DataFolder() const { return run_ + "/MetaStock"; }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string run_;
};

}  // namespace demo
