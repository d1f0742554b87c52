/*
 * Routes message boxes through one atomic layer pointer. show_message_box asks
 * current_message_box_layer for the installed layer, or else a static default, and calls its show.
 * The default writes a UTF-8 line to standard error, then passes the box to the host entry that
 * another copy exports. The extern "C" entry at the end forwards to the layer installed in its own
 * copy. This code never deletes a layer, so one must outlive its time as installed.
 */
#include "platform/message_box.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/code_page.h"

namespace lumero::platform {

namespace {

// Null means no layer is installed. The layer lookup, install and the exported entry all read this
// one pointer.
std::atomic<message_box_layer*> g_installed{nullptr};

// Each step is done twice, first with no buffer to get the length and then to fill it. The text
// goes from ANSI to wide, then from wide to UTF-8.
std::string ansi_to_utf8(const std::string& text) {
  if (text.empty()) return {};
  std::wstring wide(multibyte_to_wide(CP_ACP, text.data(), text.size(), nullptr, 0), L'\0');
  multibyte_to_wide(CP_ACP, text.data(), text.size(), wide.data(), wide.size());
  std::string out(wide_to_multibyte(CP_UTF8, wide.data(), wide.size(), nullptr, 0), '\0');
  wide_to_multibyte(CP_UTF8, wide.data(), wide.size(), out.data(), out.size());
  return out;
}

// Retries when a signal interrupts the write. Any other error, or a write of zero bytes, gives up
// silently and leaves the rest unwritten.
void write_all(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

using host_entry = void (*)(const char*, const char*, int, int);

// The entry the executable exports; null when it exports none or when this
// copy is the executable's own.
host_entry host_program_entry() noexcept {
  // RTLD_DEFAULT searches the global lookup order, where the executable comes first. When the
  // symbol found is this copy's own, the result is null, so the default layer never calls back
  // into itself.
  const auto found = reinterpret_cast<host_entry>(::dlsym(RTLD_DEFAULT, "lumero_platform_host_message_box"));
  return found == &lumero_platform_host_message_box ? nullptr : found;
}

// The standard error line, then the host program's box.
class default_message_boxes final : public message_box_layer {
 public:
  void show(const std::string& title, const std::string& text, message_box_icon icon, bool task_modal) override {
    standard_error_.show(title, text, icon, task_modal);
    if (const host_entry host = host_program_entry())
      host(title.c_str(), text.c_str(), static_cast<int>(icon), task_modal ? 1 : 0);
  }

 private:
  standard_error_message_boxes standard_error_;
};

}  // namespace

message_box_layer& current_message_box_layer() noexcept {
  static default_message_boxes fallback;
  message_box_layer* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : fallback;
}

message_box_layer* install_message_box_layer(message_box_layer* layer) noexcept {
  return g_installed.exchange(layer, std::memory_order_acq_rel);
}

void show_message_box(const std::string& title, const std::string& text, message_box_icon icon, bool task_modal) {
  current_message_box_layer().show(title, text, icon, task_modal);
}

void standard_error_message_boxes::show(const std::string& title, const std::string& text, message_box_icon,
                                        bool) {
  // One write, so boxes of two threads do not interleave.
  write_all(STDERR_FILENO, ansi_to_utf8(title) + ": " + ansi_to_utf8(text) + "\n");
}

void recording_message_boxes::show(const std::string& title, const std::string& text, message_box_icon icon,
                                   bool task_modal) {
  m_shown.push_back({title, text, icon, task_modal});
}

}  // namespace lumero::platform

// Reads this copy's g_installed directly and skips the default layer. So a box forwarded here from
// a library writes no second standard error line.
extern "C" __attribute__((visibility("default"))) void lumero_platform_host_message_box(const char* title,
                                                                                      const char* text, int icon,
                                                                                      int task_modal) {
  using namespace lumero::platform;
  message_box_layer* installed = g_installed.load(std::memory_order_acquire);
  if (installed == nullptr) return;
  // Null strings become empty. Any icon number other than information's, such as 7, shows as
  // error.
  installed->show(title != nullptr ? title : "", text != nullptr ? text : "",
                  icon == static_cast<int>(message_box_icon::information) ? message_box_icon::information
                                                                         : message_box_icon::error,
                  task_modal != 0);
}
