#pragma once
// How long a program's windows leave the user waiting, seen from outside as a
// window manager sees it: the program's top window is asked with _NET_WM_PING
// (which Qt answers on its GUI thread, between the events it handles) one ask
// at a time, the next as soon as the answer comes. Each answer's wait is
// recorded with the moment the ask was sent, so that the longest wait within
// any stretch of time can be read. Also finds a program's windows by their
// process and title, and presses a key in one.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace lumero::bench {

using Clock = std::chrono::steady_clock;

class WindowPing {
 public:
  // Connects to the X server of display (":N"); Connected() says whether it did.
  explicit WindowPing(const std::string& display);
  ~WindowPing();
  WindowPing(const WindowPing&) = delete;
  WindowPing& operator=(const WindowPing&) = delete;

  bool Connected() const { return connection_ != nullptr; }

  // The first shown window of the process whose title holds title; 0 when none.
  unsigned FindWindow(pid_t pid, const std::string& title) const;
  // Sends Return to the window, as a key pressed and let go.
  void PressReturn(unsigned window) const;

  // Asks window and records answers until the time: an ask is sent as soon as
  // the one before was answered.
  void PingUntil(unsigned window, Clock::time_point until);
  // The longest wait of an ask sent within [from, to), one still unanswered
  // counting until now; zero when none was sent.
  Clock::duration LongestWait(Clock::time_point from, Clock::time_point to) const;
  // Whether every ask sent within the last span was answered within quick.
  bool QuickFor(Clock::duration span, Clock::duration quick) const;

 private:
  unsigned Atom(const char* name) const;
  std::optional<std::string> Text(unsigned window, unsigned property) const;

  struct Ask {
    Clock::time_point sent;
    std::optional<Clock::duration> wait;
  };

  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  unsigned protocols_ = 0, ping_ = 0;
  unsigned serial_ = 0;
  std::vector<Ask> asks_;
};

}  // namespace lumero::bench
