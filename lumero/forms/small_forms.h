#pragma once
// The About box, the Pardex warning and the pictures they show.

#include <QDialog>
#include <QPixmap>

#include "ui_about_form.h"
#include "ui_check_pardex_form.h"

namespace lumero {

class IShell;

// The program's file version, as the build gives it (e.g. 1.2.3.4).
QString FileVersion();

// Our own pictures of the splash and the About box, drawn at that size.
QPixmap SplashPicture(QSize size);
QPixmap AboutPicture(QSize size);

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  TfrmAbout(QWidget* owner, IShell& shell);
  Ui::TfrmAbout ui;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IShell& shell_;
};

// Filled, shown and read by the main window.
class TfrmCheckPardex : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmCheckPardex(QWidget* owner = nullptr);
  Ui::TfrmCheckPardex ui;
};

}  // namespace lumero
