// One Qt application object for the whole test program, made before the first
// test and destroyed after the last; one source of the program registers it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace test {

// Whether a thread of Qt's global pool is still in this process.
inline bool PooledThreadsLeft() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "Thread (pooled)") return true;
  }
  return false;
}

}  // namespace test

template <class Application>
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "lumero_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<Application>(argc, argv);
  }
  void TearDown() override {
    application_.reset();
    // The application joins the threads its painting used, but each frees its
    // thread data only on its way out after that; a leak check that runs at
    // exit meanwhile reports that data as lost.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test::PooledThreadsLeft() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::unique_ptr<Application> application_;
};
