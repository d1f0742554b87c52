#pragma once
// Message boxes without an owner window. Titles and texts are bytes in the
// ANSI code page. The default layer draws nothing: it writes the title and
// the text to standard error and hands the box to the host program when the
// process has one (below). A host or a test may install a layer of its own.

#include <string>
#include <vector>

namespace lumero::platform {

enum class message_box_icon : int {
  error = 0,
  information = 1,
};

class message_box_layer {
 public:
  virtual ~message_box_layer() = default;
  // Returns when the box has been dismissed, or, from a thread that must not
  // wait for the host's windows, once the box is on its way. task_modal
  // disables the calling thread's windows while the box is up.
  virtual void show(const std::string& title, const std::string& text, message_box_icon icon, bool task_modal) = 0;
};

// The layer in use: the one installed, else the default layer.
message_box_layer& current_message_box_layer() noexcept;
// Installs a layer (null: the default); returns the previous one installed.
message_box_layer* install_message_box_layer(message_box_layer* layer) noexcept;

// Shows the box through the layer in use.
void show_message_box(const std::string& title, const std::string& text, message_box_icon icon,
                      bool task_modal = false);

// Writes "title: text" and a line end to standard error, in UTF-8.
class standard_error_message_boxes final : public message_box_layer {
 public:
  void show(const std::string& title, const std::string& text, message_box_icon icon, bool task_modal) override;
};

// Records every box; for tests.
class recording_message_boxes final : public message_box_layer {
 public:
  struct shown_box {
    std::string title;
    std::string text;
    message_box_icon icon;
    bool task_modal;
  };

  void show(const std::string& title, const std::string& text, message_box_icon icon, bool task_modal) override;

  const std::vector<shown_box>& shown() const noexcept { return m_shown; }
  void clear() noexcept { m_shown.clear(); }

 private:
  std::vector<shown_box> m_shown;
};

}  // namespace lumero::platform

// The host program's boxes. Every copy of this layer defines this entry; it
// shows the box through the layer installed in that copy, and does nothing
// when none is. A program that draws boxes installs its layer and exports
// the entry from its executable (link option
// -Wl,--export-dynamic-symbol=lumero_platform_host_message_box); the default
// layer of a library's own copy finds it by that name, so that a box the
// library raises shows as the program's own. icon is a message_box_icon.
extern "C" void lumero_platform_host_message_box(const char* title, const char* text, int icon, int task_modal);
