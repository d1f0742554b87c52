#pragma once
// The document the News tab shows the broker's page in. The page comes over
// plain HTTP: its text and layout are shown, but nothing it names is loaded,
// neither from the network nor from a local file (a picture's name could be a
// FIFO, a device or a private file). Pictures keep the size the page gives
// them and are drawn as empty space.

#include <QTextDocument>

namespace lumero {

class NewsDocument final : public QTextDocument {
 public:
  explicit NewsDocument(QObject* parent);

 protected:
  // Nothing for style sheets, a blank picture for images: the document never
  // falls back to a file of that name.
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace lumero
