#pragma once
// Shows a failed assertion to the user and returns the answer. The default
// presenter prompts on the controlling terminal when standard error is one
// (the prompt goes to standard error, the answer is read from the terminal,
// never from standard input); without a terminal the failure is not shown, so
// no thread ever blocks on a prompt nobody can answer.

#include <string>
#include <vector>

namespace lumero::platform {

enum class assertion_answer : int {
  not_shown = -1,  // the last error tells why
  ignore = 0,
  ignore_all = 1,
  debug_break = 2,
};

class assertion_presenter {
 public:
  virtual ~assertion_presenter() = default;
  // The break answer is offered only when a debugger is attached. Sets the
  // last error when it answers not_shown.
  virtual assertion_answer present(const std::wstring& situation, bool debugger_attached) = 0;
};

// The presenter in use: the one installed, else the default one.
assertion_presenter& current_assertion_presenter() noexcept;
// Installs a presenter (null: the default); returns the previous one installed.
assertion_presenter* install_assertion_presenter(assertion_presenter* presenter) noexcept;

// Prompts on the controlling terminal, or answers not_shown without one.
class terminal_presenter final : public assertion_presenter {
 public:
  assertion_answer present(const std::wstring& situation, bool debugger_attached) override;
};

// Records what it was shown and gives a fixed answer; for tests.
class recording_presenter final : public assertion_presenter {
 public:
  explicit recording_presenter(assertion_answer answer = assertion_answer::ignore) : m_answer(answer) {}
  assertion_answer present(const std::wstring& situation, bool debugger_attached) override;

  void answer(assertion_answer answer) noexcept { m_answer = answer; }
  const std::vector<std::wstring>& shown() const noexcept { return m_shown; }

 private:
  assertion_answer m_answer;
  std::vector<std::wstring> m_shown;
};

}  // namespace lumero::platform
