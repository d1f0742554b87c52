#include "logic/libraries/library_message_boxes.h"

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"

namespace lumero {

LibraryMessageBoxes::LibraryMessageBoxes(IPrompt& prompt)
    : prompt_(prompt), previous_(platform::install_message_box_layer(this)) {}

LibraryMessageBoxes::~LibraryMessageBoxes() { platform::install_message_box_layer(previous_); }

void LibraryMessageBoxes::show(const std::string& title, const std::string& text, platform::message_box_icon icon,
                               bool) {
  const IPrompt::Kind kind =
      icon == platform::message_box_icon::information ? IPrompt::Kind::information : IPrompt::Kind::error;
  // Queued on the GUI thread too: the library's call is half done until it returns.
  QMetaObject::invokeMethod(
      &gui_,
      // The title is the library's own; its text may name a folder or a security.
      [this, kind, title = AnsiToQString(title), text = OutsideText(AnsiToQString(text))] {
        prompt_.Tell(kind, title, text);
      },
      Qt::QueuedConnection);
}

}  // namespace lumero
