#pragma once
// The body of a dialog that may be taller or wider than a small screen: it
// asks for the room its contents want, as a plain layout would (a plain
// scroll area asks for a fraction of it), but needs no more than a little,
// so that the dialog fits the screen and its contents scroll there while the
// buttons beside the body stay in sight.

#include <QScrollArea>

namespace lumero {

class ScrollingBody : public QScrollArea {
  Q_OBJECT

 public:
  explicit ScrollingBody(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // The contents' layout asks for other room: so does the body, of its own layout.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumero
