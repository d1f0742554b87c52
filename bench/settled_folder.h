// Waits until a MetaStock folder's list of names is older than the file
// system's last clock ticks, and its bytes are on the disk. Until then the file
// library cannot trust the list to show every change and looks again at each
// call, and the disk still writes back what was just made; the folders of a
// user's update were written long before it. Benchmarks that make their
// folders just before measuring wait for this first.
#pragma once

#include <unistd.h>

#include <string>

#include "posix_io.h"

namespace bench {

inline void WaitUntilSettled(const std::string& folder) {
  sync();
  while (true) {
    // The clock is read before the folder's stamp, as StampSettled asks.
    const std::int64_t now = msfl::io::StampClockNow();
    msfl::io::FileId id;
    if (msfl::io::IdOf(folder, id) != msfl::io::ReadStatus::kRead || msfl::io::StampSettled(id.changed, now)) return;
    msfl::io::SleepMilliseconds(10);
  }
}

}  // namespace bench
