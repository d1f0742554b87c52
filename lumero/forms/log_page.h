#pragma once
// The Log page's text box, fed line by line. Laying out a line costs more than
// most of what is logged, so a line is laid out only where it can be seen:
// while the box is hidden (another page shows, the window is in the tray) the
// lines wait, the newest of them kept, and go in when it shows; while it shows,
// the lines of one pass of the event loop go in together.

#include <QObject>
#include <QString>
#include <deque>

class QPlainTextEdit;

namespace lumero {

class LogPage : public QObject {
 public:
  // edit keeps the newest `lines` lines, and so does the wait.
  LogPage(QPlainTextEdit& edit, int lines);

  // Adds text as one Log line (see LogLine), after every line added before.
  void Add(const QString& text);
  // Every line kept, the waiting ones included, one per line.
  QString Text();
  void Clear();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Flush();

  QPlainTextEdit& edit_;
  const int lines_;
  std::deque<QString> waiting_;
  bool flushQueued_ = false;
};

}  // namespace lumero
