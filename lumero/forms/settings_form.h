#pragma once
// The settings dialog. Its controls are the live settings store that the rest
// of the program reads; it loads them from the settings element when made,
// stores them into it on OK, and on Cancel, Esc or the close box puts them
// back as they were when it was shown. Password boxes fill when the secret
// store answers, which the dialog never waits for. Writing the file is the
// owner's.

#include <QDialog>
#include <QVariant>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "logic/settings/password_settings.h"
#include "logic/settings/settings_node.h"
#include "ui_settings_form.h"

namespace lumero {

class IDialogs;
class IPrompt;

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  // settings: the owner's "SETTINGS" element (may be null); passwords: where
  // the password boxes go; dialogs: the folder and file choosers; prompt:
  // where the dialog's own boxes go.
  TfrmSettings(QWidget* owner, pugi::xml_node settings, PasswordSettings& passwords, IDialogs& dialogs,
               IPrompt& prompt);
  ~TfrmSettings() override;

  // The controls, read directly by the rest of the program.
  Ui::TfrmSettings ui;

  void SetSettingsNode(pugi::xml_node settings);
  // Stores or loads root and every stored control inside it, in storing order.
  void SaveControls(QObject* root);
  void LoadControls(QObject* root);
  // Asks the secret store for the password of that box again (its box is
  // cleared, and filled once the store gives one).
  void LoadPassword(const std::string& name);
  // Selects the tree node of page (the first for null) and runs the dialog's modal loop (exec) until it
  // closes; returns its result.
  int ExecAtPage(QWidget* page);

  std::string GetValue(const std::string& name, const std::string& defaultValue) const;
  void SetValue(const std::string& name, const std::string& value);
  void SetBoolValue(const std::string& name, bool value);

  // Cancel, Esc and the close box.
  void reject() override;

 signals:
  // The secret store answered a load of a password box (PasswordSettings
  // tells what is now known of it).
  void PasswordAnswered();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void cmdOkClick();
  void actCancelExecute();
  void treeChange();
  void chkUseProxyAuthClick();
  void cmdAddMetastockDataDirClick();
  void cmdRemoveMetastockDataDirClick();
  void cmdBrowseMetastockClick();
  void txtDownloadCandlesCountExit();
  void lbMetatockDataDirClick();

  void EnableProxyFields();
  // A chosen path the settings file's code page cannot hold is refused with a box.
  bool PathFitsAnsi(const QString& path);
  // The stored controls inside root, root included, in storing order.
  template <typename Visit>
  void ForEachStored(QObject* root, Visit visit);
  // The value of every stored control, and putting them back.
  void TakeShownValues();
  void PutBackShownValues();
  static QVariant ValueOf(QObject* control);
  static void SetValueOf(QObject* control, const QVariant& value);

  QAction* actCancel_;
  // The stored controls' values when the dialog was last shown.
  std::vector<std::pair<QObject*, QVariant>> shownValues_;
  SettingsNode settings_;
  PasswordSettings& passwords_;
  IDialogs& dialogs_;
  IPrompt& prompt_;
};

}  // namespace lumero
