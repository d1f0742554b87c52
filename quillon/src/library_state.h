#pragma once
// The library-wide state every Quillon object shares: the GUI flag and the
// last error text. Neither is locked: the data operations run on one thread
// at a time, and the quote server's thread touches neither.

#include <string>

namespace quillon {

bool gui_enabled() noexcept;
void set_gui_enabled(bool enabled) noexcept;

const std::string& last_error() noexcept;
void set_last_error(std::string text);
void clear_last_error() noexcept;

// Shows an error box without owner window while the GUI flag is on.
void show_error_box(const std::string& title, const std::string& text, bool task_modal = false);

// The file library's text for a result code; empty for 0.
std::string MsflResultText(int code);

// Nothing for 0; otherwise the result text, " - ", the code and what the
// failure concerns (about) become the last error text and, GUI flag on, are
// shown titled "MSFL Error" (codes below 1) or "MSFL Message" (1 and above).
void ReportMsflResult(int code, const std::string& about = {});
// The same last error text, without a message box.
void NoteMsflResult(int code);

}  // namespace quillon
