/*
 * Keeps log lines in a bounded deque and moves them into the text box in one batch. Add queues one
 * flush for the next event-loop pass only while the box is visible; a Show event or Text() flushes
 * whatever waited meanwhile.
 */
#include "log_page.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QStringList>

#include "forms/plain_text.h"
#include "logic/text/log_line.h"

namespace lumero {

LogPage::LogPage(QPlainTextEdit& edit, int lines) : QObject(&edit), edit_(edit), lines_(lines) {
  edit_.setMaximumBlockCount(lines_);
  MakePlain(edit_);
  edit_.installEventFilter(this);
}

void LogPage::Add(const QString& text) {
  waiting_.push_back(LogLine(text));
  // Drops the oldest waiting line so the wait never holds more than the box keeps: with lines_
  // 500, the 501st line pushes out the first.
  if (static_cast<int>(waiting_.size()) > lines_) waiting_.pop_front();
  if (!edit_.isVisible() || flushQueued_) return;
  // One flush per pass: Adds before it runs only join the wait.
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushQueued_ = false;
        Flush();
      },
      Qt::QueuedConnection);
}

QString LogPage::Text() {
  Flush();
  return edit_.toPlainText();
}

void LogPage::Clear() {
  // The wait is cleared too, so hidden lines do not reappear at the next show.
  waiting_.clear();
  edit_.clear();
}

bool LogPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &edit_ && event->type() == QEvent::Show) Flush();
  return QObject::eventFilter(watched, event);
}

void LogPage::Flush() {
  if (waiting_.empty()) return;
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(waiting_.size()));
  for (QString& line : waiting_) lines.push_back(std::move(line));
  waiting_.clear();
  // One insert of many lines lays out only what the box shows of them.
  edit_.appendPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace lumero
