/*
 * Checks the platform message-box layer. The default layer writes each box to standard error as
 * the title, a colon and space, the text converted to UTF-8 and a newline. An installed layer
 * receives every box until another is installed, and installing returns the layer it replaces, so
 * a caller can put it back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/message_box.h"
#include "test_data.h"

namespace quillon::test {
namespace {

TEST(MessageBoxes, TheDefaultLayerWritesTitleAndTextToStandardErrorInUtf8) {
  temp_folder temp;
  const std::string path = temp / "stderr";
  const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  // Descriptor 2 is swapped for the file and restored afterwards so that later output still
  // reaches the real stream.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  lumero::platform::standard_error_message_boxes boxes;
  // "Ошибка" in Windows-1251, the default ANSI code page.
  boxes.show("MSFL Error", "\xCE\xF8\xE8\xE1\xEA\xE0 - -105", lumero::platform::message_box_icon::error, false);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  std::ifstream in(path);
  std::stringstream written;
  written << in.rdbuf();
  // The non-ASCII bytes come out re-encoded, while the ASCII title and the " - -105" suffix pass
  // through unchanged.
  EXPECT_EQ(written.str(), "MSFL Error: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 - -105\n");
}

TEST(MessageBoxes, AnInstalledLayerTakesEveryBoxUntilItIsRemoved) {
  lumero::platform::recording_message_boxes first, second;
  // The previous layer is kept and put back at the end; a recorder left installed would catch the
  // boxes of later tests.
  lumero::platform::message_box_layer* before = lumero::platform::install_message_box_layer(&first);
  lumero::platform::show_message_box("A", "one", lumero::platform::message_box_icon::information, true);
  EXPECT_EQ(lumero::platform::install_message_box_layer(&second), &first);
  lumero::platform::show_message_box("B", "two", lumero::platform::message_box_icon::error);
  lumero::platform::install_message_box_layer(before);
  ASSERT_EQ(first.shown().size(), 1u);
  EXPECT_EQ(first.shown()[0].title, "A");
  // The true passed for the first box is recorded as task-modal.
  EXPECT_TRUE(first.shown()[0].task_modal);
  ASSERT_EQ(second.shown().size(), 1u);
  EXPECT_EQ(second.shown()[0].text, "two");
}

}  // namespace
}  // namespace quillon::test
