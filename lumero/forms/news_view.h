#pragma once
// The News tab's browser, fed the broker's page. Laying a page out is the
// costliest step of showing it, and a browser never shown yet is about a
// hundred pixels wide, at which a page costs several times what it costs at
// the tab's width: so a page goes into the browser's document only where it
// shows. While the browser is hidden (another tab shows, the window is in the
// tray) the newest page waits, and goes in when the browser shows, laid out
// once, at the width it is read at. The document loads nothing the page names
// (NewsDocument) and no link is followed.

#include <QObject>
#include <QString>
#include <optional>

class QTextBrowser;

namespace lumero {

class NewsView : public QObject {
 public:
  explicit NewsView(QTextBrowser& browser);

  // Shows the page as the document gets it (BoundedNewsHtml), now or when the browser shows.
  void Show(const QString& html);
  // Whether a page waits for the browser to show.
  bool Waiting() const { return waiting_.has_value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PutIn();

  QTextBrowser& browser_;
  std::optional<QString> waiting_;
};

}  // namespace lumero
