#include "news_document.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextFormat>
#include <QTextObjectInterface>

namespace lumero {

namespace {

// Lays out a picture at the size the page gives it, else none, and draws
// nothing: the standard handler would open the picture's name as a file.
class UnloadedPicture final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;

  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
    const QTextImageFormat picture = format.toImageFormat();
    return QSizeF(picture.hasProperty(QTextFormat::ImageWidth) ? picture.width() : 0,
                  picture.hasProperty(QTextFormat::ImageHeight) ? picture.height() : 0);
  }
  void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

}  // namespace

NewsDocument::NewsDocument(QObject* parent) : QTextDocument(parent) {
  documentLayout()->registerHandler(QTextFormat::ImageObject, new UnloadedPicture(this));
}

QVariant NewsDocument::loadResource(int type, const QUrl&) {
  if (type == QTextDocument::ImageResource) {
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }
  return QByteArray();
}

}  // namespace lumero

#include "news_document.moc"
