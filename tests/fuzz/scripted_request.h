#pragma once
// The HTTP layer's request, answered from a script instead of a server, for
// the broker stream target: linked in place of the platform's, it gives the
// transport a session stream and an empty answer to each upstream POST.
// Nothing is sent anywhere.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

// What the next session stream delivers: the body, handed out in reads of
// the given sizes (the last size repeats).
void script_stream(std::string body, std::vector<std::size_t> reads);

// Waits until the scripted stream has handed out its whole body or has been
// cancelled; false when neither happened in time.
bool wait_stream_done(std::chrono::milliseconds timeout);

}  // namespace fuzz
