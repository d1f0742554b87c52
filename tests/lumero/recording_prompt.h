#pragma once
// The program's prompt service over boxes that are recorded and answered
// from a script instead of shown.

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "logic/prompts/prompt_service.h"

namespace lumero::test {

// Boxes recorded as they show and answered at once: a box someone waits for
// with the next scripted answer, else with its first button. With hold set,
// a box stays open until the test answers it.
class RecordingBoxes final : public IBoxPresenter {
 public:
  struct Shown {
    IPrompt::Kind kind;
    QString title;
    QString text;
    unsigned buttons;
    QString details;
    const QObject* over;  // the dialog it showed over; null: the program's
  };
  void Show(const IPrompt::Box& box, bool awaited, const QObject* over,
            std::function<void(IPrompt::Button)> answered) override {
    const Shown seen{box.kind, box.title, box.text, box.buttons, box.details, over};
    (awaited ? shown : told).push_back(seen);
    boxes.push_back(seen);
    if (!awaited && onTell) onTell(seen);
    if (hold) {
      open.push_back(std::move(answered));
      return;
    }
    IPrompt::Button answer = static_cast<IPrompt::Button>(box.buttons & (~box.buttons + 1));
    if (awaited && !answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    answered(answer);
  }
  void CloseOpen() override { open.clear(); }
  void Raise(const std::vector<const QObject*>& dialogs) override { raised.push_back(dialogs); }
  // Answers the newest box held open.
  void AnswerOpen(IPrompt::Button answer) {
    if (open.empty()) return;
    auto call = std::move(open.back());
    open.pop_back();
    call(answer);
  }

  std::vector<Shown> shown;  // the boxes someone waited for, in the order they showed
  std::vector<Shown> told;   // the boxes that waited for no answer
  std::vector<Shown> boxes;  // all of them
  std::deque<IPrompt::Button> answers;
  std::function<void(const Shown&)> onTell;  // runs as a box that tells shows
  bool hold = false;
  std::vector<std::function<void(IPrompt::Button)>> open;  // the answers of the boxes held open, oldest first
  std::vector<std::vector<const QObject*>> raised;          // the dialogs of each Raise, the lowest first
};

struct RecordingBoxesHolder {
  RecordingBoxes recording;
};

// The program's prompt service over recording boxes.
class RecordingPrompt final : private RecordingBoxesHolder, public PromptService {
 public:
  using Shown = RecordingBoxes::Shown;
  RecordingPrompt() : PromptService(recording) {}
  RecordingBoxes& boxes() { return recording; }
  const RecordingBoxes& boxes() const { return recording; }
  // Forgets the boxes shown so far.
  void Clear() {
    recording.shown.clear();
    recording.told.clear();
    recording.boxes.clear();
  }

  std::vector<Shown>& shown = recording.shown;
  std::vector<Shown>& told = recording.told;
  std::deque<Button>& answers = recording.answers;
  std::function<void(const Shown&)>& onTell = recording.onTell;
};

}  // namespace lumero::test
