#pragma once
// The one way Lumero asks or tells the user something. Every box goes in
// turn: one box at a time, in the order asked or told, and none while the
// program holds its boxes back (a run scanning its folders). A box asked
// with an open dialog as its context is that dialog's own: it shows over the
// dialog at once, while the program's other boxes wait for the dialog's end.
// Nobody waits for a box except where a caller cannot go on without the answer.

#include <QObject>
#include <QString>
#include <functional>

namespace lumero {

class IPrompt {
 public:
  enum class Kind { question, information, warning, error };
  // Buttons, combined with |; the answer is one of them.
  enum Button : unsigned { Ok = 1, Cancel = 2, Yes = 4, No = 8 };
  using Answered = std::function<void(Button)>;

  // One box.
  struct Box {
    Kind kind = Kind::information;
    QString title, text;
    unsigned buttons = Ok;
    // The whole of what the text shows shortened, behind the box's details button; empty: none.
    QString details;
    // Asked only while this holds when its turn comes (a question a run made moot is dropped); empty: always.
    std::function<bool()> stillDue;
  };

  // The answer of a box closed without one, as its close box gives it.
  static Button Escape(unsigned buttons) {
    if (buttons & Cancel) return Cancel;
    if (buttons & No) return No;
    return Ok;
  }

  virtual ~IPrompt() = default;
  // Asks and returns at once. The box shows in its turn; answered runs with
  // the answer once the user has given it, unless context is gone by then
  // (a null context: no such bound). The next box waits until answered returns.
  virtual void Ask(const Box& box, const QObject* context, Answered answered) = 0;
  // Asks and waits for the answer, the program's events going on meanwhile:
  // only for a caller that cannot go on without it (a library call waiting
  // for its return value). The box waits for the box on screen, never for a
  // dialog or an answer that runs under this call.
  virtual Button AskAndWait(const Box& box) = 0;

  void Ask(Kind kind, const QString& title, const QString& text, unsigned buttons, const QObject* context,
           Answered answered) {
    Ask(Box{kind, title, text, buttons, {}, {}}, context, std::move(answered));
  }
  Button AskAndWait(Kind kind, const QString& title, const QString& text, unsigned buttons) {
    return AskAndWait(Box{kind, title, text, buttons, {}, {}});
  }
  // Tells something with one OK button, in turn, and waits for nothing.
  void Tell(Kind kind, const QString& title, const QString& text, const QString& details = {}) {
    Ask(Box{kind, title, text, Ok, details, {}}, nullptr, {});
  }
  // The same, told while context lives: a dialog's own box when context is
  // the dialog or lies inside it.
  void Tell(const QObject* context, Kind kind, const QString& title, const QString& text) {
    Ask(Box{kind, title, text, Ok, {}, {}}, context, {});
  }
};

}  // namespace lumero
