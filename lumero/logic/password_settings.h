#pragma once
// Where the settings dialog keeps its password boxes: in the secret store,
// with an empty element in the file. A file element that holds text is a
// password in base64 (an older file, or one written where no secret store
// answered); it is read as such and moves into the secret store at the next
// save. Where the secret store does not answer, the password goes into the
// file as base64 and the log says so once.

#include <QString>
#include <string>

#include "secret_store.h"
#include "settings_node.h"

namespace lumero {

class PasswordSettings {
 public:
  // store may be null (no secret store at all). scope tells apart the
  // passwords of different settings files.
  PasswordSettings(ISecretStore* store, QString scope);

  void Store(SettingsNode& settings, const std::string& name, const QString& password);
  QString Load(const SettingsNode& settings, const std::string& name);

 private:
  QString KeyOf(const std::string& name) const;
  void WarnUnavailable();

  ISecretStore* store_;
  QString scope_;
  bool warned_ = false;
};

}  // namespace lumero
