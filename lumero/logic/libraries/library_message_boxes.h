#pragma once
// The boxes the libraries raise, shown as the program's own: installed as
// the process's message box layer while it lives. Every box, from any
// thread, is queued to the GUI thread with its texts copied, so the library
// returns from its call before the box shows, and no library thread waits
// for the GUI thread. Each is told, not asked: it waits for its OK without
// holding up the GUI thread, and told boxes show one after the other.

#include <QObject>

#include "platform/message_box.h"
#include "logic/prompts/prompt.h"

namespace lumero {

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
