#pragma once
// Prompts as message boxes.

#include "logic/prompt.h"

class QWidget;

namespace lumero {

// The room a title bar takes for the window's icon and buttons beside its title.
inline constexpr int kTitleBarButtonsWidth = 150;

class DesktopPrompt final : public IPrompt {
 public:
  // parent may be null: the box then has no owner window.
  explicit DesktopPrompt(QWidget* parent = nullptr) : parent_(parent) {}
  Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) override;

 private:
  QWidget* parent_;
};

}  // namespace lumero
