#pragma once
// Prompts as message boxes. A box is owned by the modal form on screen (so
// it opens above the splash or a dialog), else by the program's main window
// while that is on screen; behind a hidden or minimised window it has no
// owner, so it still shows. A told box runs no loop of its own and blocks no
// window: it shows from the event loop, owned by the main window on screen
// then only, never by a dialog that may go before it is answered.

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include "logic/prompt.h"

class QMessageBox;

namespace lumero {

// The room a title bar takes for the window's icon and buttons beside its title.
inline constexpr int kTitleBarButtonsWidth = 150;

class DesktopPrompt final : public IPrompt {
 public:
  DesktopPrompt() = default;
  // Closes the told box on screen and drops those waiting.
  ~DesktopPrompt() override;
  DesktopPrompt(const DesktopPrompt&) = delete;
  DesktopPrompt& operator=(const DesktopPrompt&) = delete;

  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override;
  void Tell(Kind kind, const QString& title, const QString& text) override;

 private:
  struct Told {
    Kind kind;
    QString title, text;
  };
  // Shows the next told box unless one is on screen.
  void ShowTold();

  std::deque<Told> told_;
  QPointer<QMessageBox> toldOpen_;
  QObject turns_;  // the next told box is shown from the event loop, never once this prompt is gone
  bool quitSeen_ = false;  // the told boxes go when the program's loop ends, before its application
};

}  // namespace lumero
