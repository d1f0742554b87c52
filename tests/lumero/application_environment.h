// One Qt application object for the whole test program, made before the first
// test and destroyed after the last; one source of the program registers it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

template <class Application>
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "lumero_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<Application>(argc, argv);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<Application> application_;
};
