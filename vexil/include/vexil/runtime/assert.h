#pragma once
// The assertion sink: where every failed framework check ends. It shows the
// failure through the platform's assertion presenter (a prompt on a terminal,
// nothing without one) and tells the caller whether to break into the debugger.

#include <string>

namespace vexil::runtime {

// Answers of the presenter, also kept as the sink's last answer.
enum severity : int {
  SEVERITY_NOT_SHOWN = -1,
  SEVERITY_IGNORE = 0,
  SEVERITY_IGNORE_ALL = 1,
  SEVERITY_DEBUG_BREAK = 2,
};

// True when the user chose to break into the debugger. After one answer
// SEVERITY_IGNORE_ALL, returns false at once for the rest of the process.
// When the presenter cannot show the failure it is reported to the platform
// check channel and false is returned.
bool warn_failure(const wchar_t* expression, const wchar_t* message, const wchar_t* trace);

// The text the presenter shows: the failure, its message and its trace, each
// line ending in CR LF; a null or empty message or trace adds no line.
std::wstring situation_text(const wchar_t* expression, const wchar_t* message, const wchar_t* trace);

// Breaks into the debugger (raises SIGTRAP).
void debug_break() noexcept;

namespace internals {
// "at <signature>, file <path>: line <line>"
std::string place_text(const char* function, const char* file, int line);

// Builds the place and calls warn_failure; returns its answer.
bool check_failed(const wchar_t* expression, const wchar_t* message, const char* function, const char* file,
                  int line) noexcept;
}  // namespace internals

}  // namespace vexil::runtime
