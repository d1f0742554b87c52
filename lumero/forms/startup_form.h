#pragma once
// The splash between the process start and the main window. It refuses to
// run beside another copy of the program, loads the update library when
// there is one, and closes with Accepted only when the start goes on.

#include <QDialog>
#include <QTimer>
#include <pugixml.hpp>
#include <string>

#include "ui_startup_form.h"

namespace lumero {

class ILibraryLoader;
class IProcessTable;
class IPrompt;

class TfrmStartUp : public QDialog {
  Q_OBJECT

 public:
  // programPath: the program's own file, whose name tells its copies.
  TfrmStartUp(const std::string& settingsPath, const std::string& programPath, IProcessTable& processes,
              ILibraryLoader& loader, IPrompt& prompt);

  Ui::TfrmStartUp ui;
  QTimer timerUpdate;
  QTimer timerStartMainForm;
  void* UpdateLibrary = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void timerUpdateTimer();
  void timerStartMainFormTimer();
  void UpdateStep();

  std::string programPath_;
  IProcessTable& processes_;
  ILibraryLoader& loader_;
  IPrompt& prompt_;
  pugi::xml_document document_;
  pugi::xml_node settings_;
};

// The update library's file name on this platform.
inline constexpr const char* kUpdateLibrary = "libupdate.so";

}  // namespace lumero
