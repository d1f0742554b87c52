// The desktop implementation of the dialog seam.
#include <QFileDialog>

#include "dialogs.h"

namespace lumero {

QString DesktopDialogs::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString DesktopDialogs::ChooseFile(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace lumero
