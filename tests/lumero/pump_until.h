#pragma once
// Waits for a condition while the test's Qt event loop keeps running, so that
// queued calls, timers and sockets make progress meanwhile.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace lumero::test {

// False when the condition still does not hold after the time given.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 60000) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace lumero::test
