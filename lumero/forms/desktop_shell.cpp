// The desktop implementations of the prompt and dialog seams.
#include <QFileDialog>
#include <QMessageBox>

#include "desktop_prompt.h"
#include "dialogs.h"

namespace lumero {

IPrompt::Button DesktopPrompt::Ask(Kind kind, const QString& title, const QString& text, unsigned buttons) {
  QMessageBox::StandardButtons standard;
  if (buttons & Ok) standard |= QMessageBox::Ok;
  if (buttons & Cancel) standard |= QMessageBox::Cancel;
  if (buttons & Yes) standard |= QMessageBox::Yes;
  if (buttons & No) standard |= QMessageBox::No;
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case Kind::question: icon = QMessageBox::Question; break;
    case Kind::information: icon = QMessageBox::Information; break;
    case Kind::warning: icon = QMessageBox::Warning; break;
    case Kind::error: icon = QMessageBox::Critical; break;
  }
  QMessageBox box(icon, title, text, standard, parent_);
  switch (box.exec()) {
    case QMessageBox::Cancel: return Cancel;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    default: return (buttons & Ok) || buttons == 0 ? Ok : static_cast<Button>(buttons & (~buttons + 1));
  }
}

QString DesktopDialogs::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString DesktopDialogs::ChooseFile(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace lumero
