/*
 * Keeps the GUI flag and the last error text in file-scope state. It turns file library result
 * codes into that text and, while the flag is on, into message boxes. The error text is a
 * function-local static, built on first use. ReportMsflResult builds on NoteMsflResult, which
 * builds on MsflResultText.
 */
#include "library_state.h"

#include <cstring>

#include "file_library.h"
#include "platform/message_box.h"

namespace quillon {

namespace {

bool g_gui = true;

std::string& error_text() {
  static std::string text;
  return text;
}

}  // namespace

bool gui_enabled() noexcept { return g_gui; }

void set_gui_enabled(bool enabled) noexcept { g_gui = enabled; }

const std::string& last_error() noexcept { return error_text(); }

void set_last_error(std::string text) { error_text() = std::move(text); }

void clear_last_error() noexcept { error_text().clear(); }

void show_error_box(const std::string& title, const std::string& text, bool task_modal) {
  if (g_gui)
    lumero::platform::show_message_box(title, text, lumero::platform::message_box_icon::error, task_modal);
}

std::string MsflResultText(int code) {
  if (code == 0) return {};
  char buffer[100] = {};
  current_file_library().result_text(code, buffer, sizeof buffer);
  // strnlen caps the length at the 100-byte buffer, so text without a terminating null still
  // yields at most 100 characters.
  return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

void NoteMsflResult(int code) {
  if (code != 0) set_last_error(MsflResultText(code) + " - " + std::to_string(code));
}

void ReportMsflResult(int code, const std::string& about) {
  if (code == 0) return;
  NoteMsflResult(code);
  // about goes after the code. For example, code -3 with about "\r\nFolder=x" gives "<text> -
  // -3\r\nFolder=x".
  if (!about.empty()) set_last_error(last_error() + about);
  if (g_gui) {
    // Zero has already returned, so negative codes get the error icon and positive ones the
    // information icon.
    if (code < 1)
      lumero::platform::show_message_box("MSFL Error", last_error(), lumero::platform::message_box_icon::error);
    else
      lumero::platform::show_message_box("MSFL Message", last_error(), lumero::platform::message_box_icon::information);
  }
}

}  // namespace quillon
