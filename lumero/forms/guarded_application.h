#pragma once
// The application object of the program: an exception that escapes a handler
// of the event loop is shown to the user and the program goes on.

#include <QApplication>
#include <functional>

namespace lumero {

class IPrompt;

// Runs deliver; an exception it throws is shown through prompt as
// "An exception has been occured in main VCL thread.\n" and its message,
// and the event counts as not handled.
bool DeliverGuarded(const std::function<bool()>& deliver, IPrompt& prompt);

class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv, IPrompt& prompt) : QApplication(argc, argv), prompt_(prompt) {}
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  IPrompt& prompt_;
};

}  // namespace lumero
