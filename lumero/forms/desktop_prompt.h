#pragma once
// Prompts as message boxes. A box is owned by the modal form on screen (so
// it opens above the splash or a dialog), else by the program's main window
// while that is on screen; behind a hidden or minimised window it has no
// owner, so it still shows.

#include "logic/prompt.h"

namespace lumero {

// The room a title bar takes for the window's icon and buttons beside its title.
inline constexpr int kTitleBarButtonsWidth = 150;

class DesktopPrompt final : public IPrompt {
 public:
  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override;
};

}  // namespace lumero
