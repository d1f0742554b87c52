#pragma once
// The signals that ask the program to end (SIGTERM, SIGINT, SIGHUP), handed
// to the event loop of the thread that made the catcher: the program ends in
// its own order, never inside a signal handler. One catcher at a time.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace lumero {

class EndSignals {
 public:
  using Receiver = std::function<void(int signal)>;
  // received runs from the loop, once for each signal that came.
  explicit EndSignals(Receiver received);
  // The signals get the dispositions they had back.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Who ends the program changes as it starts (the splash, then the main window).
  void SetReceiver(Receiver received) { received_ = std::move(received); }

 private:
  void Read();

  Receiver received_;
  int pipe_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumero
