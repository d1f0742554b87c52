#include "forms/scrolling_body.h"

#include <QEvent>
#include <QScrollBar>

namespace lumero {

ScrollingBody::ScrollingBody(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

QSize ScrollingBody::sizeHint() const {
  const QWidget* contents = widget();
  if (contents == nullptr) return QScrollArea::sizeHint();
  contents->ensurePolished();
  const int frame = 2 * frameWidth();
  return contents->sizeHint().expandedTo(contents->minimumSizeHint()) + QSize(frame, frame);
}

bool ScrollingBody::eventFilter(QObject* watched, QEvent* event) {
  // The scroll area watches its contents already.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

QSize ScrollingBody::minimumSizeHint() const {
  // Room for both scroll bars and a few lines of the contents.
  const int line = fontMetrics().height();
  return {verticalScrollBar()->sizeHint().width() + 8 * line, horizontalScrollBar()->sizeHint().height() + 4 * line};
}

}  // namespace lumero
