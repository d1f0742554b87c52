#pragma once
// One panel of the main window's status bar: its text on one line, cut with
// an ellipsis where the panel is too narrow, the whole text then its tooltip
// (a text longer than a Log line as the Log shows it).
// The panel asks for no room for its text, so a long one never pushes the
// other panels aside or the bar past the window's edge.

#include <QLabel>

namespace lumero {

class StatusPanel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusPanel(const QString& text, QWidget* parent = nullptr);

  // The whole text, as set; the panel shows as much of it as fits.
  void setText(const QString& text);
  QString text() const { return text_; }
  // The width that shows text whole.
  int WidthFor(const QString& text) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int Indentation() const;
  void Elide();

  QString text_;
};

}  // namespace lumero
