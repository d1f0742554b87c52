/*
 * Chooses how a failed assertion is shown and answered. A presenter installed through
 * install_assertion_presenter is used when one is set; otherwise a process-wide terminal_presenter
 * is used. The terminal presenter writes the situation as UTF-8 to standard error and reads
 * single-letter answers from the controlling terminal until it recognises one. recording_presenter
 * instead stores each situation and returns a preset answer. Failures to show or read set the last
 * error and yield not_shown.
 */
#include "platform/assertion_presenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/code_page.h"
#include "platform/last_error.h"

namespace lumero::platform {

namespace {

// Atomic so one thread can install a presenter while another presents, without a lock; null means
// nothing is installed.
std::atomic<assertion_presenter*> g_installed{nullptr};

// Loops because write may take only part of the text. A write interrupted by a signal is retried;
// any other failure, or a zero-byte write, gives false.
bool write_all(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::string to_utf8(const std::wstring& text) {
  std::string out;
  if (text.empty()) return out;
  // The first call asks only for the UTF-8 length; the second fills the string sized to that
  // length.
  out.resize(wide_to_multibyte(CP_UTF8, text.data(), text.size(), nullptr, 0));
  wide_to_multibyte(CP_UTF8, text.data(), text.size(), out.data(), out.size());
  return out;
}

}  // namespace

assertion_presenter& current_assertion_presenter() noexcept {
  // Built on first use and kept for the life of the process, so the returned reference stays valid
  // when nothing is installed.
  static terminal_presenter fallback;
  assertion_presenter* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : fallback;
}

assertion_presenter* install_assertion_presenter(assertion_presenter* presenter) noexcept {
  // Returns the presenter it replaces (null if none) so a caller can put it back; installing null
  // brings back the fallback.
  return g_installed.exchange(presenter, std::memory_order_acq_rel);
}

assertion_answer terminal_presenter::present(const std::wstring& situation, bool debugger_attached) {
  // Without a terminal on standard error the prompt could not be seen, so nothing is shown.
  if (!::isatty(STDERR_FILENO)) {
    set_last_error(errno ? errno : ENOTTY);
    return assertion_answer::not_shown;
  }
  const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    set_last_error(errno ? errno : ENXIO);
    return assertion_answer::not_shown;
  }
  // The terminal ends its own lines; the situation's CR LF would show as blank space.
  std::string shown = to_utf8(situation);
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  const std::string question =
      debugger_attached ? "[c]ontinue, [i]gnore all, [b]reak? " : "[c]ontinue, [i]gnore all? ";
  assertion_answer answer = assertion_answer::not_shown;
  if (!write_all(STDERR_FILENO, shown)) {
    set_last_error(errno ? errno : EIO);
    ::close(terminal);
    return answer;
  }
  while (answer == assertion_answer::not_shown) {
    if (!write_all(STDERR_FILENO, question)) {
      set_last_error(errno ? errno : EIO);
      break;
    }
    char line[64];
    // Only the first byte read counts: typing "ignore" and Enter gives ignore_all. Any other
    // letter, or b without a debugger, repeats the question.
    const ssize_t read = ::read(terminal, line, sizeof line);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      set_last_error(read < 0 ? errno : EIO);
      break;
    }
    switch (line[0]) {
      case 'c':
      case 'C': answer = assertion_answer::ignore; break;
      case 'i':
      case 'I': answer = assertion_answer::ignore_all; break;
      case 'b':
      case 'B':
        if (debugger_attached) answer = assertion_answer::debug_break;
        break;
      default: break;
    }
  }
  ::close(terminal);
  return answer;
}

assertion_answer recording_presenter::present(const std::wstring& situation, bool) {
  m_shown.push_back(situation);
  // A preset not_shown stands for a presenter that could not show anything, so it sets the last
  // error the same way a failed terminal presenter does.
  if (m_answer == assertion_answer::not_shown) set_last_error(ENXIO);
  return m_answer;
}

}  // namespace lumero::platform
