#pragma once
// Where the settings dialog keeps its password boxes: in the secret store,
// with an empty element in the file. A file element that holds text is a
// password in base64 (an older file, or one written where no secret store
// answered); it is read as such and moves into the secret store at the next
// save of any kind. Where the secret store does not answer, the password goes
// into the file as base64 and the log says so once. A password that could not
// be loaded (the store did not answer) showed as an empty box: until the user
// types one, it is never stored, so what the store holds stays.

#include <QString>
#include <set>
#include <string>

#include "secret_store.h"
#include "settings_node.h"

namespace lumero {

// The secret store's name for the passwords of the settings file at path (in
// the file system's encoding): its canonical absolute path, so that every
// spelling of one file finds them and files of one name in different folders
// keep their own.
QString SecretScopeOf(const std::string& settingsPath);

class PasswordSettings {
 public:
  // store may be null (no secret store at all). scope tells apart the
  // passwords of different settings files; a password found only under
  // formerScope moves to scope when it is first read.
  PasswordSettings(ISecretStore* store, QString scope, QString formerScope = QString());
  // For the settings file at path; earlier versions kept its passwords under
  // the path as it was given.
  static PasswordSettings ForSettingsFile(ISecretStore* store, const std::string& settingsPath);

  // Does nothing for an empty password whose last load failed.
  void Store(SettingsNode& settings, const std::string& name, const QString& password);
  // Empty when the store holds nothing for name, or does not answer (noted as a failed load).
  QString Load(const SettingsNode& settings, const std::string& name);
  // Moves every password that the file's elements still hold into the secret
  // store and empties its element; where the store does not answer they stay.
  void MoveIntoStore(SettingsNode& settings);

 private:
  QString KeyOf(const QString& scope, const std::string& name) const;
  void WarnUnavailable();

  ISecretStore* store_;
  QString scope_;
  QString formerScope_;
  std::set<std::string> unloaded_;  // names whose last load failed
  bool warned_ = false;
};

}  // namespace lumero
