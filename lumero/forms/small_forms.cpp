/*
 * Draws the program's pictures and runs the About box and the Pardex warning. Picture paints a
 * dark-to-light vertical gradient, a rising gold polyline and the centred title; the splash and
 * About pictures differ only in the title's top and point size. The About box closes on Esc or a
 * click on its picture, and hands its e-mail and address labels to the shell. The Pardex warning
 * closes on Continue.
 */
#include "small_forms.h"

#include <QAction>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "forms/screen_fit.h"
#include "logic/system/shell.h"

#ifndef LUMERO_FILE_VERSION
#define LUMERO_FILE_VERSION ""
#endif

namespace lumero {

QString FileVersion() { return QStringLiteral(LUMERO_FILE_VERSION); }

namespace {

QPixmap Picture(QSize size, int titleTop, int titleSize) {
  QPixmap picture(size);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(18, 44, 84));
  sky.setColorAt(1, QColor(226, 236, 248));
  painter.fillRect(picture.rect(), sky);
  // A rising chart line, the program's sign.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 196, 40), 3));
  const int w = size.width(), h = size.height();
  // Points are fractions of the size: at 200×250 the first is (12, 125) and the last (188, 45), so
  // the line climbs left to right.
  const QPointF line[] = {{w * 0.06, h * 0.50}, {w * 0.25, h * 0.42}, {w * 0.40, h * 0.47},
                          {w * 0.62, h * 0.30}, {w * 0.78, h * 0.35}, {w * 0.94, h * 0.18}};
  painter.drawPolyline(line, 6);
  QFont font(QStringLiteral("DejaVu Sans"), titleSize, QFont::Bold);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The text box is twice the point size tall and spans the full width for horizontal centring.
  painter.drawText(QRect(0, titleTop, w, titleSize * 2), Qt::AlignHCenter, QStringLiteral("Lumero"));
  return picture;
}

}  // namespace

QPixmap SplashPicture(QSize size) { return Picture(size, 12, 26); }
QPixmap AboutPicture(QSize size) { return Picture(size, 30, 20); }

TfrmAbout::TfrmAbout(QWidget* owner, IShell& shell) : QDialog(owner), shell_(shell) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Same size as the picture drawn next, so the picture covers the whole frameless dialog.
  setFixedSize(200, 250);
  ui.Image1->setPixmap(AboutPicture(QSize(200, 250)));
  // Lowered so the labels stay above the picture and receive their own clicks.
  ui.Image1->lower();
  auto* actExit = new QAction(QStringLiteral("Exit"), this);
  actExit->setObjectName(QStringLiteral("actExit"));
  // A frameless window has no close box: Esc is the keyboard way out.
  actExit->setShortcut(Qt::Key_Escape);
  addAction(actExit);
  connect(actExit, &QAction::triggered, this, &QDialog::close);
  for (QObject* clickable : {static_cast<QObject*>(ui.Image1), static_cast<QObject*>(ui.lblEmail),
                             static_cast<QObject*>(ui.lblURL)})
    clickable->installEventFilter(this);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  ui.lblVersion->setText(QStringLiteral("Version ") + FileVersion());
  QDialog::showEvent(event);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == ui.Image1) {
      close();
      // Returning true consumes the release so it goes no further.
      return true;
    }
    if (watched == ui.lblEmail) {
      // The mailto: prefix makes the shell open a new message to the label's address.
      shell_.Open(QStringLiteral("mailto:") + ui.lblEmail->text());
      return true;
    }
    if (watched == ui.lblURL) {
      shell_.Open(ui.lblURL->text());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

TfrmCheckPardex::TfrmCheckPardex(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  ui.chkClosePardex->setVisible(false);
  connect(ui.cmdContinue, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace lumero
