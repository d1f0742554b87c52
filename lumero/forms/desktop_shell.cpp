// The desktop implementation of the dialog seam.
#include <QFileDialog>

#include "dialogs.h"
#include "forms/screen_fit.h"

namespace lumero {

namespace {

// Qt's chooser, as its own static functions make it, fitted to the screen.
QString Chosen(QFileDialog& dialog) {
  KeepOnScreen(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.constFirst();
}

}  // namespace

QString DesktopDialogs::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
  QFileDialog dialog(parent, caption, startFolder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  return Chosen(dialog);
}

QString DesktopDialogs::ChooseFile(QWidget* parent, const QString& title, const QString& filter) {
  QFileDialog dialog(parent, title, QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Chosen(dialog);
}

}  // namespace lumero
