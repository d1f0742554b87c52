#include "guarded_application.h"

#include <exception>

#include "logic/prompt.h"

namespace lumero {

bool DeliverGuarded(const std::function<bool()>& deliver, IPrompt& prompt) {
  QString message;
  try {
    return deliver();
  } catch (const std::exception& e) {
    message = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  prompt.Ask(IPrompt::Kind::information, QStringLiteral("Lumero"),
             QStringLiteral("An exception has been occured in main VCL thread.\n") + message, IPrompt::Ok);
  return false;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, prompt_);
}

}  // namespace lumero
