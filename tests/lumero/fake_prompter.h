#pragma once
// The desktop's prompter as gnome-keyring reaches it on the session bus
// (org.gnome.keyring.SystemPrompter), for a keyring that asks the user to
// create or unlock it: each prompt is cancelled at once, as a user who
// presses Cancel does, or left unanswered, as on a screen nobody watches,
// until the test cancels it. It answers from a thread of its own, whatever
// the test's thread does.

#include <QString>
#include <memory>
#include <string>

namespace lumero::test {

class FakePrompter {
 public:
  enum class Answer { cancel, none };

  FakePrompter();
  ~FakePrompter();
  FakePrompter(const FakePrompter&) = delete;
  FakePrompter& operator=(const FakePrompter&) = delete;

  // Takes the prompter's name on the session bus the environment points at;
  // false with a reason.
  bool Start(std::string* error);
  void SetAnswer(Answer answer);
  // The prompts shown so far.
  int Prompts() const;
  // The prompts on screen now: shown, left unanswered, and not closed by the keyring.
  int Open() const;
  // Cancels the prompts left unanswered so far.
  void CancelWaiting();

 private:
  class Service;
  std::unique_ptr<Service> service_;
};

}  // namespace lumero::test
