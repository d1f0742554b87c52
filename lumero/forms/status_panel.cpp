#include "forms/status_panel.h"

#include <QResizeEvent>
#include <algorithm>

#include "forms/plain_text.h"
#include "logic/text/log_line.h"

namespace lumero {

namespace {

// What the panel takes of a text, as the Log takes a line: a status never
// needs more, and eliding megabytes (a servers.xml entry's address) at every
// status change, or showing them as a tooltip, would hold the window.
QString Bounded(const QString& text) { return text.size() > kMaxLogLineCharacters ? LogLine(text) : text; }

}  // namespace

StatusPanel::StatusPanel(const QString& text, QWidget* parent) : QLabel(parent) {
  setFrameShape(QFrame::StyledPanel);
  MakePlain(*this);
  setText(text);
}

void StatusPanel::setText(const QString& text) {
  // Every status change sets each panel again; eliding lays the text out.
  if (text == text_ && !QLabel::text().isNull()) return;
  text_ = text;
  Elide();
}

int StatusPanel::Indentation() const {
  // As QLabel indents a text beside a frame when no indent is set.
  if (indent() >= 0) return indent();
  return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

int StatusPanel::WidthFor(const QString& text) const {
  return fontMetrics().horizontalAdvance(OneLine(text)) + 2 * (frameWidth() + margin()) + Indentation() + 1;
}

QSize StatusPanel::sizeHint() const { return {minimumWidth(), QLabel::sizeHint().height()}; }

QSize StatusPanel::minimumSizeHint() const { return sizeHint(); }

void StatusPanel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void StatusPanel::Elide() {
  const QString bounded = Bounded(text_);
  const QString line = OneLine(bounded);
  const int room = contentsRect().width() - 2 * margin() - Indentation();
  const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(room, 0));
  QLabel::setText(shown);
  SetPlainToolTip(*this, shown == line ? QString() : bounded);
}

}  // namespace lumero
