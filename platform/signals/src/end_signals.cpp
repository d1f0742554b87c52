/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a non-blocking pipe. The catch saves each
 * signal's disposition and installs on_end_signal except where the signal was ignored. The release
 * puts back only the dispositions it replaced.
 */
#include "platform/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lumero::platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);

std::atomic<int> write_end{-1};
int read_end = -1;
struct sigaction previous[kCount];
bool caught[kCount];

void on_end_signal(int signal) {
  // errno is saved and restored so the interrupted code never sees the write's error.
  const int saved = errno;
  const int fd = write_end.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end: this one may go.
    [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
  }
  errno = saved;
}

}  // namespace

int catch_end_signals() noexcept {
  if (read_end >= 0) return read_end;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  read_end = ends[0];
  write_end.store(ends[1]);
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) {
    caught[i] = false;
    if (sigaction(kEndSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
    caught[i] = sigaction(kEndSignals[i], &action, nullptr) == 0;
  }
  return read_end;
}

void release_end_signals() noexcept {
  if (read_end < 0) return;
  for (int i = 0; i < kCount; ++i)
    if (caught[i]) sigaction(kEndSignals[i], &previous[i], nullptr);
  // The write end becomes -1 before it is closed, so a handler that runs late skips the write.
  close(write_end.exchange(-1));
  close(read_end);
  read_end = -1;
}

}  // namespace lumero::platform
