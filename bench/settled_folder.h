// Waits until a MetaStock folder's list of names is older than the file
// system's last clock ticks. Until then the file library cannot trust the list
// to show every change and looks again at each call; the folders of a user's
// update were written long before it. Benchmarks that make their folders
// just before measuring wait for this first.
#pragma once

#include <string>

#include "posix_io.h"

namespace bench {

inline void WaitUntilSettled(const std::string& folder) {
  while (true) {
    const auto listed = msfl::io::ListChangedAt(folder);
    if (!listed || msfl::io::StampSettled(*listed, msfl::io::StampClockNow())) return;
    msfl::io::SleepMilliseconds(10);
  }
}

}  // namespace bench
