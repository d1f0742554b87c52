#include "main_loop.h"

#include <QApplication>

#include "main_form.h"

namespace lumero {

int RunMainWindow(TfrmMain& window) {
  if (window.closed) return 0;
  QApplication::setQuitOnLastWindowClosed(false);
  const QMetaObject::Connection ends = QObject::connect(&window, &TfrmMain::Closed, [] { QCoreApplication::exit(0); });
  window.ShowUnlessExitAsked();
  const int code = QApplication::exec();
  QObject::disconnect(ends);
  return code;
}

}  // namespace lumero
