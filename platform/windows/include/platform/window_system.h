#pragma once
// The window system as far as programs here use other programs' windows: the
// top-level windows with their titles and owning processes, child windows
// with their class names, and commands sent to a window. Texts are bytes in
// the ANSI code page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumero::platform {

// A window; 0 is no window.
using window_handle = std::uintptr_t;

class window_system {
 public:
  virtual ~window_system() = default;

  // Visits the top-level windows, topmost first, until visit returns false.
  virtual void enum_windows(const std::function<bool(window_handle)>& visit) = 0;
  // False once the window has been destroyed.
  virtual bool is_window(window_handle window) = 0;
  // At most max_length bytes of the title; empty when there is none.
  virtual std::string window_text(window_handle window, std::size_t max_length) = 0;
  // At most max_length bytes of the window class name.
  virtual std::string class_name(window_handle window, std::size_t max_length) = 0;
  // The process that created the window; 0 when the window is gone.
  virtual unsigned long window_process_id(window_handle window) = 0;
  // The window's first child (topmost), and the next window below one on the same level.
  virtual window_handle first_child(window_handle window) = 0;
  virtual window_handle next_sibling(window_handle window) = 0;
  // Sends a menu command (WM_COMMAND with the command id as wParam) and waits
  // until the window has handled it; returns the window's answer.
  virtual long send_command(window_handle window, unsigned command, long parameter) = 0;
};

// The system's window system.
window_system& system_windows() noexcept;

}  // namespace lumero::platform
