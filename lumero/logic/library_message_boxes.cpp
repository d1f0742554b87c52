#include "library_message_boxes.h"

#include <QThread>

#include "ansi_text.h"
#include "prompt.h"

namespace lumero {

LibraryMessageBoxes::LibraryMessageBoxes(IPrompt& prompt)
    : prompt_(prompt), previous_(platform::install_message_box_layer(this)) {}

LibraryMessageBoxes::~LibraryMessageBoxes() { platform::install_message_box_layer(previous_); }

void LibraryMessageBoxes::show(const std::string& title, const std::string& text, platform::message_box_icon icon,
                               bool) {
  const IPrompt::Kind kind =
      icon == platform::message_box_icon::information ? IPrompt::Kind::information : IPrompt::Kind::error;
  auto ask = [&prompt = prompt_, kind, title = AnsiToQString(title), text = AnsiToQString(text)] {
    prompt.Ask(kind, title, text, IPrompt::Ok);
  };
  if (QThread::currentThread() == gui_.thread())
    ask();
  else
    QMetaObject::invokeMethod(&gui_, std::move(ask), Qt::QueuedConnection);
}

}  // namespace lumero
