// Every test of the library's logic runs with the file library started and
// message boxes recorded instead of written to standard error.
#include <gtest/gtest.h>

#include "library_state.h"
#include "msfl/msfl.h"
#include "platform/message_box.h"
#include "test_environment.h"

namespace quillon::test {

lumero::platform::recording_message_boxes& shown_boxes() {
  static lumero::platform::recording_message_boxes boxes;
  return boxes;
}

namespace {

class environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(msfl::Initialise(msfl::kApiVersion), msfl::kOk);
    lumero::platform::install_message_box_layer(&shown_boxes());
  }
  void TearDown() override {
    lumero::platform::install_message_box_layer(nullptr);
    msfl::ShutDown();
  }
};

// Each test starts with the library's state as a host finds it after loading.
class state_reset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    shown_boxes().clear();
    set_gui_enabled(true);
    clear_last_error();
  }
};

const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new environment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new state_reset);
  return true;
}();

}  // namespace

}  // namespace quillon::test
