#pragma once
// The modal file and folder choosers a form opens: the desktop's own dialogs
// in the program, scripted choices in tests.

#include <QString>

class QWidget;

namespace lumero {

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // The chosen folder; empty when the user cancelled. The dialog starts in
  // startFolder when it is given.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) = 0;
  // The chosen file's full path; empty when the user cancelled. filter is Qt's
  // form, e.g. "Metastock (mswin mswin.exe)".
  virtual QString ChooseFile(QWidget* parent, const QString& title, const QString& filter) = 0;
};

class DesktopDialogs final : public IDialogs {
 public:
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) override;
  QString ChooseFile(QWidget* parent, const QString& title, const QString& filter) override;
};

}  // namespace lumero
