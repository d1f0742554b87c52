/*
 * Takes the signal numbers the platform writes into a pipe and, when the notifier finds the pipe
 * readable, hands each one to the receiver on the loop's thread.
 */
#include "logic/system/end_signals.h"

#include <unistd.h>

#include <utility>

#include "platform/end_signals.h"

namespace lumero {

EndSignals::EndSignals(Receiver received) : received_(std::move(received)) {
  pipe_ = platform::catch_end_signals();
  // Without a pipe no notifier is made and the receiver never runs.
  if (pipe_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
}

EndSignals::~EndSignals() {
  // The notifier goes first, so it stops watching the pipe before the platform releases it.
  notifier_.reset();
  platform::release_end_signals();
}

void EndSignals::Read() {
  unsigned char numbers[16];
  const ssize_t count = ::read(pipe_, numbers, sizeof(numbers));
  for (ssize_t i = 0; i < count; ++i)
    if (received_) received_(numbers[i]);
}

}  // namespace lumero
