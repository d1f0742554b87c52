/*
 * Turns failed checks into a prompt. `check_failed` builds an "at function, file f: line n" text
 * and widens it. `warn_failure` formats the assertion text, shows it through the platform
 * presenter and records the answer in the shared `g_last_answer`. It returns true only for a
 * debug-break answer, so the caller decides whether to break. Any exception while building texts
 * is swallowed and counts as no break.
 */
#include "vexil/runtime/assert.h"

#include <atomic>
#include <string>

#include "platform/assertion_presenter.h"
#include "platform/debugger.h"
#include "vexil/format/write.h"
#include "vexil/log/check_channels.h"
#include "vexil/text/conversions.h"

namespace vexil::runtime {

namespace {

// The last answer, shared by every thread; SEVERITY_IGNORE_ALL silences the sink for good.
std::atomic<int> g_last_answer{SEVERITY_IGNORE};

bool has_text(const wchar_t* text) { return text && *text; }

}  // namespace

// The Message and Trace parts appear only for non-null, non-empty text, each after a blank line.
// The message is wrapped in quotes and ends with a period.
std::wstring situation_text(const wchar_t* expression, const wchar_t* message, const wchar_t* trace) {
  std::wstring text;
  write(text, L"ASSERTION FAILED", true);
  write(text, L"Expression: ", expression, true);
  if (has_text(message)) {
    write(text, true);
    write(text, L"Message: ", L'"', message, L'"', L'.', true);
  }
  if (has_text(trace)) {
    write(text, true);
    write(text, L"Trace: ", trace, true);
  }
  return text;
}

bool warn_failure(const wchar_t* expression, const wchar_t* message, const wchar_t* trace) {
  // After ignore-all, no prompt is shown and no break is asked for.
  if (g_last_answer.load(std::memory_order_acquire) == SEVERITY_IGNORE_ALL) return false;
  int result = static_cast<int>(lumero::platform::current_assertion_presenter().present(
      situation_text(expression, message, trace), lumero::platform::debugger_present()));
  if (result < 0)
    VEXIL_PLATFORM_CHECK(
        "0 <= (result = ::DialogBoxParamW(module, ((LPWSTR)((ULONG_PTR)((WORD)(101)))), 0, "
        "AssertDialogProc, caster.to))");
  // Once any thread's answer silenced the sink, a later answer does not wake it.
  int previous = g_last_answer.load(std::memory_order_acquire);
  // On failure, `compare_exchange_weak` reloads `previous`, so the loop ends once the store
  // succeeds or another thread has stored ignore-all.
  while (previous != SEVERITY_IGNORE_ALL &&
         !g_last_answer.compare_exchange_weak(previous, result, std::memory_order_acq_rel)) {
  }
  return result == SEVERITY_DEBUG_BREAK;
}

void debug_break() noexcept { lumero::platform::debug_break(); }

namespace internals {

std::string place_text(const char* function, const char* file, int line) {
  std::string text = "at ";
  text += function ? function : "";
  text += ", file ";
  text += file ? file : "";
  text += ": line ";
  text += std::to_string(line);
  return text;
}

bool check_failed(const wchar_t* expression, const wchar_t* message, const char* function, const char* file,
                  int line) noexcept {
  try {
    std::wstring trace;
    utf8_to_wide(trace, string_ref_t<char>(place_text(function, file, line)));
    return warn_failure(expression, message, trace.c_str());
  } catch (...) {
    // A check must never throw; without memory for its texts it stays silent.
    return false;
  }
}

}  // namespace internals

}  // namespace vexil::runtime
