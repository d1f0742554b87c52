#pragma once
// Exceptions that reach the program's top: one that escapes a handler of the
// event loop is shown and the program goes on; one that escapes the steps
// outside the loop is shown and the program ends with 0. Neither ends the
// program without a word.

#include <QApplication>
#include <functional>

namespace lumero {

class IPrompt;

// Runs deliver; an exception it throws is shown through prompt as
// "An exception has been occured in main VCL thread.\n" and its message,
// and the event counts as not handled.
bool DeliverGuarded(const std::function<bool()>& deliver, IPrompt& prompt);

// Runs the program's steps and returns their exit code; an exception they
// throw is shown through prompt as the application shows one (its message
// alone, empty for an exception of another kind; title "Lumero", error icon),
// written to standard error, and 0 is returned.
int RunGuarded(const std::function<int()>& steps, IPrompt& prompt);

class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv, IPrompt& prompt) : QApplication(argc, argv), prompt_(prompt) {}
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  IPrompt& prompt_;
};

}  // namespace lumero
