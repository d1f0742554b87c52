#pragma once
// The splash between the process start and the main window. It refuses to
// run beside another copy of the program, runs the update library when there
// is one, and closes with Accepted only when the start goes on.

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "logic/startup/client_update.h"
#include "logic/settings/password_settings.h"
#include "logic/startup/update_step.h"
#include "ui_startup_form.h"

namespace lumero {

class ILibraryLoader;
class IProcessTable;
class IPrompt;
class IShell;

class TfrmStartUp : public QDialog, public IClientUpdate {
  Q_OBJECT

 public:
  // programPath: the program's own file, whose name tells its copies and
  // which a restart starts again with arguments.
  // secrets: where the settings keep passwords (null: only the settings file).
  TfrmStartUp(const std::string& settingsPath, const std::string& programPath, IProcessTable& processes,
              ILibraryLoader& loader, IPrompt& prompt, IShell& shell, QStringList arguments,
              ISecretStore* secrets = nullptr);

  Ui::TfrmStartUp ui;
  QTimer timerUpdate;
  QTimer timerStartMainForm;
  void* UpdateLibrary = nullptr;
  int UpdateAction = 0;

  // IClientUpdate: OnResult and OnQuestion on the GUI thread only; each
  // first shows the progress queued from other threads.
  int OnResult(int type, const char* text) override;
  int OnProgress(const char* file, int bytes) override;
  int OnQuestion(const char* question) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void timerUpdateTimer();
  void timerStartMainFormTimer();
  void UpdateStep();
  // file: the library's name, copied; none for a null pointer.
  void OnUpdateProgress(const std::optional<std::string>& file, int bytes);
  void ShowPendingProgress();
  bool OldCopyRunning();
  // Starts the program again; false when it could not be started.
  bool Restart();

  std::string programPath_;
  IProcessTable& processes_;
  ILibraryLoader& loader_;
  IPrompt& prompt_;
  IShell& shell_;
  ISecretStore* secrets_;
  std::unique_ptr<PasswordSettings> passwords_;  // the proxy's, while the secret store answers
  std::string settingsPath_;
  QStringList arguments_;
  pugi::xml_document document_;
  pugi::xml_node settings_;
  UpdateProgressText progress_;
  unsigned long restartedFrom_ = 0;
  QElapsedTimer sinceStart_;
};

}  // namespace lumero
