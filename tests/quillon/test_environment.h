// The message boxes the library showed during the current test.
#pragma once

#include "platform/message_box.h"

namespace quillon::test {

lumero::platform::recording_message_boxes& shown_boxes();

}  // namespace quillon::test
