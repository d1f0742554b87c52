#pragma once
// The boxes the libraries raise, shown as the program's own: installed as
// the process's message box layer while it lives. A box raised on the GUI
// thread (inside the program's own call into a library) is asked at once;
// one raised on another thread is queued to the GUI thread with its texts
// copied, and that thread goes on at once: no library thread waits for the
// GUI thread, which may be waiting for it.

#include <QObject>

#include "platform/message_box.h"

namespace lumero {

class IPrompt;

class LibraryMessageBoxes final : public platform::message_box_layer {
 public:
  // Made on the GUI thread; prompt outlives this object.
  explicit LibraryMessageBoxes(IPrompt& prompt);
  ~LibraryMessageBoxes() override;
  LibraryMessageBoxes(const LibraryMessageBoxes&) = delete;
  LibraryMessageBoxes& operator=(const LibraryMessageBoxes&) = delete;

  // Title and text in the ANSI code page; one OK button.
  void show(const std::string& title, const std::string& text, platform::message_box_icon icon,
            bool task_modal) override;

 private:
  IPrompt& prompt_;
  QObject gui_;  // queued boxes run on its thread and are dropped with it
  platform::message_box_layer* previous_;
};

}  // namespace lumero
