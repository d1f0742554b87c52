#pragma once
// The program's boxes on the desktop: message boxes that never run a loop of
// their own. A dialog's own box is owned by that dialog; any other by the
// program's modal dialog on screen (so it opens above the splash), else by
// the main window while that is on screen. A box blocks only its owner's
// window: the tray and the other windows go on. Behind a hidden or minimised
// window it has no owner, so it still shows.

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "logic/prompts/prompt_service.h"

class QMessageBox;
class QWidget;

namespace lumero {

// The room a title bar takes for the window's icon and buttons beside its title.
inline constexpr int kTitleBarButtonsWidth = 150;

class DesktopBoxes final : public IBoxPresenter {
 public:
  DesktopBoxes() = default;
  // Closes the box on screen.
  ~DesktopBoxes() override;
  DesktopBoxes(const DesktopBoxes&) = delete;
  DesktopBoxes& operator=(const DesktopBoxes&) = delete;

  void Show(const IPrompt::Box& box, bool awaited, const QObject* over,
            std::function<void(IPrompt::Button)> answered) override;
  void CloseOpen() override;
  void Raise(const std::vector<const QObject*>& dialogs) override;

  // Runs when the program's loop ends, before the box closes.
  std::function<void()> onQuit;

 private:
  void Open(const IPrompt::Box& box, QWidget* over, std::function<void(IPrompt::Button)> answered);

  std::vector<QPointer<QMessageBox>> open_;
  unsigned generation_ = 0;  // of CloseOpen
  QObject context_;  // the program's end reaches these boxes only while they live
  bool quitSeen_ = false;  // the box goes when the program's loop ends, before its application
};

namespace internal {
struct DesktopBoxesHolder {
  DesktopBoxes boxes;
};
}  // namespace internal

// The prompt service of the desktop program.
class DesktopPrompt final : private internal::DesktopBoxesHolder, public PromptService {
 public:
  DesktopPrompt() : PromptService(boxes) {
    boxes.onQuit = [this] { Close(); };
  }
};

}  // namespace lumero
