#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/assertion_presenter.h"
#include "platform/last_error.h"

namespace {

using namespace lumero::platform;

// Standard error replaced by a pipe for the scope of a test, as under a CI runner.
class StderrIsAPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(m_pipe), 0);
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_pipe[1], STDERR_FILENO);
  }
  void TearDown() override {
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
  }

 private:
  int m_pipe[2] = {-1, -1};
  int m_saved = -1;
};

TEST_F(StderrIsAPipe, WithoutATerminalTheFailureIsNotShownAndTheReasonIsSet) {
  terminal_presenter presenter;
  set_last_error(0);
  EXPECT_EQ(presenter.present(L"ASSERTION FAILED\r\n", false), assertion_answer::not_shown);
  EXPECT_NE(last_error(), 0u);
  set_last_error(0);
}

TEST(Presenter, InstalledPresenterIsUsedUntilRemoved) {
  recording_presenter recorder(assertion_answer::ignore_all);
  assertion_presenter* previous = install_assertion_presenter(&recorder);
  EXPECT_EQ(current_assertion_presenter().present(L"text", false), assertion_answer::ignore_all);
  install_assertion_presenter(previous);
  EXPECT_NE(&current_assertion_presenter(), &recorder);
  ASSERT_EQ(recorder.shown().size(), 1u);
  EXPECT_EQ(recorder.shown()[0], L"text");
}

TEST(Presenter, RecordingNotShownSetsTheLastError) {
  recording_presenter recorder(assertion_answer::not_shown);
  set_last_error(0);
  EXPECT_EQ(recorder.present(L"text", false), assertion_answer::not_shown);
  EXPECT_NE(last_error(), 0u);
  set_last_error(0);
}

}  // namespace
