/*
 * Tests how an assertion failure becomes text and how the presenter's answer decides the result.
 * situation_text builds the report from the expression, message and trace, and leaves out any part
 * that is null or empty. warn_failure returns true only when the answer asks for a debug break.
 * VEXIL_CHECK reports the place it was written. Each test installs a scoped_presenter first so
 * failures are recorded, and compares counts against check_reports, skipping content checks when
 * that count is zero.
 */
#include "vexil/runtime/assert.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "capture.h"
#include "platform/last_error.h"
#include "vexil/log/check_channels.h"
#include "vexil/runtime/check.h"

namespace {

using namespace vexil_test;
using lumero::platform::assertion_answer;
using vexil::runtime::situation_text;
using vexil::runtime::warn_failure;

// Each case pairs a message and a trace, either of which may be null or empty, with the exact text
// expected for the expression "x > 0".
struct situation_case {
  const wchar_t* message;
  const wchar_t* trace;
  const wchar_t* expected;
};

class SituationText : public ::testing::TestWithParam<situation_case> {};

TEST_P(SituationText, LeavesOutMissingParts) {
  const situation_case& c = GetParam();
  EXPECT_EQ(situation_text(L"x > 0", c.message, c.trace), c.expected);
}

// The last four cases show that null and empty are treated alike: either way the "Message" or
// "Trace" block and the blank line before it are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SituationText,
    ::testing::Values(
        situation_case{L"Value is out of bounds.", L"at f(), file a.cpp: line 3",
                       L"ASSERTION FAILED\r\nExpression: x > 0\r\n\r\nMessage: \"Value is out of bounds.\".\r\n"
                       L"\r\nTrace: at f(), file a.cpp: line 3\r\n"},
        situation_case{nullptr, L"at f()", L"ASSERTION FAILED\r\nExpression: x > 0\r\n\r\nTrace: at f()\r\n"},
        situation_case{L"", L"at f()", L"ASSERTION FAILED\r\nExpression: x > 0\r\n\r\nTrace: at f()\r\n"},
        situation_case{L"m", nullptr, L"ASSERTION FAILED\r\nExpression: x > 0\r\n\r\nMessage: \"m\".\r\n"},
        situation_case{L"m", L"", L"ASSERTION FAILED\r\nExpression: x > 0\r\n\r\nMessage: \"m\".\r\n"},
        situation_case{nullptr, nullptr, L"ASSERTION FAILED\r\nExpression: x > 0\r\n"}));

// The answer is read again on each failure, so switching it from debug_break to ignore changes the
// next result; all three failures are still recorded, which shows ignore does not silence later
// ones.
TEST(AssertionSink, AnswersDecideTheBreak) {
  scoped_presenter sink(assertion_answer::debug_break);
  EXPECT_TRUE(warn_failure(L"a", L"b", L"c"));
  sink.presenter.answer(assertion_answer::ignore);
  EXPECT_FALSE(warn_failure(L"a", L"b", L"c"));
  EXPECT_FALSE(warn_failure(L"a", L"b", L"c"));  // ignore keeps the sink active
  ASSERT_EQ(sink.presenter.shown().size(), 3u);
  EXPECT_EQ(sink.presenter.shown()[0], situation_text(L"a", L"b", L"c"));
}

// With a not_shown answer, warn_failure returns false and one record naming DialogBoxParamW
// reaches the platform channel; the last error is cleared before and after so the check starts
// from a known state and no code is left for later tests.
TEST(AssertionSink, NotShownReturnsFalseAndWritesOnePlatformRecord) {
  scoped_presenter sink(assertion_answer::not_shown);
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport output(layer, L"platform", journal);
  vexil::log::channel platform = vexil::log::platform_channel::channel();
  platform.inject(output);
  lumero::platform::set_last_error(0);
  EXPECT_FALSE(warn_failure(L"a", L"b", L"c"));
  platform.eject(output);
  lumero::platform::set_last_error(0);
  ASSERT_EQ(layer.records.size(), 1u);
  EXPECT_NE(layer.records[0].expression.find(L"DialogBoxParamW"), std::wstring::npos);
  EXPECT_FALSE(layer.records[0].message.empty());
}

TEST(AssertionSink, CheckPlaceNamesFunctionFileAndLine) {
  scoped_presenter sink;
  // Taken one line above the check so the expected "line N" text matches the line where
  // VEXIL_CHECK expands.
  const int line = __LINE__ + 1;
  VEXIL_CHECK(1 + 1 == 3, VEXIL_MESSAGE_LOGIC_ERROR);
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  // When check_reports is zero nothing was shown, and the content checks below would index an
  // empty vector.
  if (!check_reports) return;
  const std::wstring& shown = sink.presenter.shown()[0];
  EXPECT_NE(shown.find(L"Expression: 1 + 1 == 3\r\n"), std::wstring::npos);
  EXPECT_NE(shown.find(L"Message: \"A logical error detected.\"."), std::wstring::npos);
  EXPECT_NE(shown.find(L"Trace: at "), std::wstring::npos);
  EXPECT_NE(shown.find(L"CheckPlaceNamesFunctionFileAndLine"), std::wstring::npos);
  EXPECT_NE(shown.find(L", file "), std::wstring::npos);
  EXPECT_NE(shown.find(L"assert_test.cpp: line " + std::to_wstring(line)), std::wstring::npos);
}

TEST(AssertionSink, PassingCheckShowsNothing) {
  scoped_presenter sink;
  VEXIL_CHECK(1 + 1 == 2, VEXIL_MESSAGE_LOGIC_ERROR);
  EXPECT_TRUE(sink.presenter.shown().empty());
}

// Ignore-all lasts for the rest of the process, so it runs in a child.
TEST(AssertionSinkDeathTest, IgnoreAllSilencesEveryLaterCheck) {
  // The threadsafe style re-runs the test binary for the child, so the child starts with fresh
  // process-wide ignore-all state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        scoped_presenter sink(assertion_answer::ignore_all);
        bool broke = warn_failure(L"a", L"b", L"c");
        sink.presenter.answer(assertion_answer::debug_break);
        for (int i = 0; i < 1000; ++i) broke = broke || warn_failure(L"a", L"b", L"c");
        std::exit(!broke && sink.presenter.shown().size() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
