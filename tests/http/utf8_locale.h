// libcurl's IDN step reads host names in the process's character encoding:
// the program runs with UTF-8 (Qt sets it), and so does each test program
// that includes this.
#pragma once

#include <gtest/gtest.h>

#include <clocale>

namespace test {

class Utf8Locale : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

inline ::testing::Environment* const utf8_locale = ::testing::AddGlobalTestEnvironment(new Utf8Locale);

}  // namespace test
