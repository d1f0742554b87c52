/*
 * Starts programs with this process's environment plus overrides, waits for their exit codes, and
 * prepares each demo run: SetUp skips the test while a namespace problem is recorded, then runs
 * demo_data on a fresh temporary folder and fails unless it exits with 0.
 */
#include "demo_run.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace demo {

std::string& NamespaceProblem() {
  // Returned by reference so it can be cleared; every DemoRun test is skipped while it is not
  // empty.
  static std::string problem = "the test program did not try to enter a network of its own";
  return problem;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> environment = overrides;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an override "PATH=x" replaces PATH but not PATHX; an entry with
    // no '=' gives npos + 1 = 0, an empty name that every override starts with, so such an entry
    // is dropped.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool overridden = false;
    for (const std::string& o : overrides) overridden = overridden || o.starts_with(name);
    if (!overridden) environment.push_back(entry);
  }
  return environment;
}

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& overrides) {
  const std::vector<std::string> environment = EnvironmentWith(overrides);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path; the c_str pointers stay valid
  // because argv and environment outlive the call.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal gives -1, the same as a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DemoRun::SetUp() {
  if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
  ASSERT_TRUE(dir_.isValid());
  run_ = dir_.path().toStdString();
  ASSERT_EQ(WaitFor(Start({DEMO_DATA_EXE, run_, LUMERO_PROGRAM_FOLDER, std::to_string(broker_.port()),
                           std::to_string(broker_.web_port())})),
            0)
      << "demo_data failed";
}

}  // namespace demo
