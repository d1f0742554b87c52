#include "library_message_boxes.h"

#include <utility>

#include "ansi_text.h"

namespace lumero {

LibraryMessageBoxes::LibraryMessageBoxes(IPrompt& prompt)
    : prompt_(prompt), previous_(platform::install_message_box_layer(this)) {}

LibraryMessageBoxes::~LibraryMessageBoxes() { platform::install_message_box_layer(previous_); }

void LibraryMessageBoxes::show(const std::string& title, const std::string& text, platform::message_box_icon icon,
                               bool) {
  Box box{icon == platform::message_box_icon::information ? IPrompt::Kind::information : IPrompt::Kind::error,
          AnsiToQString(title), AnsiToQString(text)};
  // Queued on the GUI thread too: a box's loop inside the library's call
  // would run other calls into the library while it is half done.
  QMetaObject::invokeMethod(
      &gui_,
      [this, box = std::move(box)]() mutable {
        waiting_.push_back(std::move(box));
        ShowWaiting();
      },
      Qt::QueuedConnection);
}

void LibraryMessageBoxes::ShowWaiting() {
  // Reached again from the open box's own loop: that box's turn shows this one after it.
  if (showing_) return;
  showing_ = true;
  while (!waiting_.empty()) {
    const Box box = std::move(waiting_.front());
    waiting_.pop_front();
    prompt_.Ask(box.kind, box.title, box.text, IPrompt::Ok);
  }
  showing_ = false;
}

}  // namespace lumero
