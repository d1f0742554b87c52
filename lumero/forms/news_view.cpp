#include "news_view.h"

#include <QEvent>
#include <QTextBrowser>
#include <utility>

#include "news_document.h"

namespace lumero {

NewsView::NewsView(QTextBrowser& browser) : QObject(&browser), browser_(browser) {
  browser_.setDocument(new NewsDocument(&browser_));
  browser_.setOpenLinks(false);
  // A scroll bar that came with a long page would narrow the view and have
  // the page laid out again: it always stands, as a web browser's does.
  browser_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  browser_.installEventFilter(this);
}

void NewsView::Show(const QString& html) {
  waiting_ = html;
  if (browser_.isVisible()) PutIn();
}

bool NewsView::eventFilter(QObject* watched, QEvent* event) {
  // The browser and its viewport have their sizes by the time it is shown.
  if (watched == &browser_ && event->type() == QEvent::Show) PutIn();
  return QObject::eventFilter(watched, event);
}

void NewsView::PutIn() {
  if (!waiting_) return;
  const QString html = std::exchange(waiting_, std::nullopt).value();
  browser_.setHtml(html);
}

}  // namespace lumero
