#include "main_loop.h"

#include <QApplication>
#include <QSessionManager>

#include "main_form.h"

namespace lumero {

namespace {

// Qt's quit (the session manager's end of the session) closes the windows,
// which would ask whether to exit: the end is confirmed first.
class QuitWithoutAsking final : public QObject {
 public:
  explicit QuitWithoutAsking(TfrmMain& window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::Quit) window_.EndWithoutAsking();
    return false;
  }

 private:
  TfrmMain& window_;
};

}  // namespace

int RunMainWindow(TfrmMain& window) {
  if (window.closed) return 0;
  QApplication::setQuitOnLastWindowClosed(false);
  const QMetaObject::Connection closes = QObject::connect(&window, &TfrmMain::Closed, [] { QCoreApplication::exit(0); });
  const QMetaObject::Connection commits = QObject::connect(
      qApp, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) { window.CommitSettings(); });
  QuitWithoutAsking quits(window);
  qApp->installEventFilter(&quits);
  window.ShowUnlessExitAsked();
  const int code = QApplication::exec();
  qApp->removeEventFilter(&quits);
  QObject::disconnect(commits);
  QObject::disconnect(closes);
  return code;
}

}  // namespace lumero
