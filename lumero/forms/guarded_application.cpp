/*
 * Catches any exception escaping event delivery or the program's steps. It recovers the message by
 * rethrowing inside a handler, then reports it through the prompt after the catch block has ended.
 */
#include "guarded_application.h"

#include <cstdio>
#include <exception>

#include "logic/prompts/prompt.h"
#include "logic/text/outside_text.h"

namespace lumero {

namespace {

// The message of the exception being handled; empty for one of another kind.
QString CaughtMessage() {
  try {
    // Rethrows the exception in flight to sort it by type; this must be called only from inside a
    // catch block.
    throw;
  } catch (const std::exception& e) {
    return OutsideText(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    return {};
  }
}

}  // namespace

bool DeliverGuarded(const std::function<bool()>& deliver, IPrompt& prompt) {
  QString message;
  try {
    return deliver();
  } catch (...) {
    message = CaughtMessage();
  }
  // The prompt runs after the catch block ends, so no exception is still being handled while the
  // box waits.
  prompt.AskAndWait(IPrompt::Kind::information, QStringLiteral("Lumero"),
                    QStringLiteral("An exception has been occured in main VCL thread.\n") + message, IPrompt::Ok);
  return false;
}

int RunGuarded(const std::function<int()>& steps, IPrompt& prompt) {
  QString message;
  try {
    return steps();
  } catch (...) {
    message = CaughtMessage();
  }
  std::fprintf(stderr, "Lumero завершается после исключения: %s\n", message.toUtf8().constData());
  prompt.AskAndWait(IPrompt::Kind::error, QStringLiteral("Lumero"), message, IPrompt::Ok);
  // The program exits with 0 even after the exception.
  return 0;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, prompt_);
}

}  // namespace lumero
