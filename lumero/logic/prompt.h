#pragma once
// The one way Lumero asks or tells the user something: a message box in the
// desktop program, scripted answers and recorded texts in tests.

#include <QString>

namespace lumero {

class IPrompt {
 public:
  enum class Kind { question, information, warning, error };
  // Buttons, combined with |; the answer is one of them.
  enum Button : unsigned { Ok = 1, Cancel = 2, Yes = 4, No = 8 };

  virtual ~IPrompt() = default;
  // Returns when the user has answered; the answer is one of buttons.
  virtual Button Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) = 0;
  // Tells the user something with one OK button and returns at once: the box
  // waits for its OK without holding up anything else. Told boxes show one at
  // a time, in the order told.
  virtual void Tell(Kind kind, const QString& title, const QString& text) = 0;
};

}  // namespace lumero
