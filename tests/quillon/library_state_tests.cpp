/*
 * Checks how a result code of the file library becomes the library's last error and, while the GUI
 * flag is on, one message box. Each parameter case gives a code, the flag and the box it expects.
 * The text is the code's message, " - " and the code in decimal, and a zero result leaves the
 * earlier text and shows nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "library_state.h"
#include "msfl/result.h"
#include "test_environment.h"

namespace quillon::test {
namespace {

using lumero::platform::message_box_icon;

// One expectation per code: a null title means the flag is off and no box may appear, so the icon
// listed for that case is never compared.
struct ReportCase {
  int code;
  bool gui;
  const char* title;  // null: no box
  message_box_icon icon;
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, SetsTheLastErrorAndShowsItWhileTheGuiFlagIsOn) {
  const ReportCase& c = GetParam();
  set_gui_enabled(c.gui);
  // Seeding an earlier text shows that a report replaces the last error instead of adding to it.
  set_last_error("earlier");
  ReportMsflResult(c.code);
  const std::string text = MsflResultText(c.code) + " - " + std::to_string(c.code);
  EXPECT_EQ(last_error(), text);
  if (!c.title) {
    EXPECT_TRUE(shown_boxes().shown().empty());
    return;
  }
  // Exactly one box per report, and none of them task-modal.
  ASSERT_EQ(shown_boxes().shown().size(), 1u);
  const auto& box = shown_boxes().shown()[0];
  EXPECT_EQ(box.title, c.title);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.icon, c.icon);
  EXPECT_FALSE(box.task_modal);
}

INSTANTIATE_TEST_SUITE_P(
    LibraryState, Report,
    ::testing::Values(ReportCase{msfl::kSecurityInUse, true, "MSFL Error", message_box_icon::error},
                      ReportCase{msfl::kRepairNeeded, true, "MSFL Message", message_box_icon::information},
                      ReportCase{msfl::kNoFolder, false, nullptr, message_box_icon::error}));

// Zero means success: it is not reported, so the earlier text survives, no box appears and its
// message text is empty.
TEST(LibraryState, ResultZeroIsNoFailure) {
  set_last_error("earlier");
  ReportMsflResult(msfl::kOk);
  EXPECT_EQ(last_error(), "earlier");
  EXPECT_TRUE(shown_boxes().shown().empty());
  EXPECT_EQ(MsflResultText(msfl::kOk), "");
  EXPECT_NE(MsflResultText(msfl::kSecurityInUse).find("Security in use"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
