#pragma once
// The settings file of one run of the program: opened once at the start
// (what was not taken in full, or may not be written, is told once), the
// document whose "SETTINGS" element the settings dialog's controls live in,
// the passwords of its password boxes, and every save, the one at the end
// included. A file refused at the start, or damaged and not kept, is never
// written over.

#include <QString>
#include <chrono>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "password_settings.h"
#include "prompt.h"
#include "secret_store.h"
#include "settings_file.h"

namespace lumero {

class SettingsKeeper {
 public:
  // path in the file system's encoding; secrets may be null (no secret store).
  SettingsKeeper(std::string path, ISecretStore* secrets, IPrompt& prompt);
  SettingsKeeper(const SettingsKeeper&) = delete;
  SettingsKeeper& operator=(const SettingsKeeper&) = delete;

  // Reads the file and tells, waiting for no answer, what was not taken in
  // full, or that the file may not be written.
  void Open();

  // The document's "SETTINGS" element.
  pugi::xml_node Root() const { return root_; }
  PasswordSettings& Passwords() { return *passwords_; }
  const std::string& Path() const { return path_; }
  // The path as the user reads it.
  QString ShownPath() const;

  // Writes the document: the file's old passwords go to the secret store
  // first. False when the file was not written.
  bool Save();
  // The save at the program's end: the secret store waits for storeWait at
  // most, and nothing is told.
  bool SaveAtEnd(std::chrono::milliseconds storeWait);

 private:
  bool Write(IPrompt& prompt);
  void TellPasswordFiled();

  std::string path_;
  ISecretStore* secrets_;
  IPrompt& prompt_;
  pugi::xml_document document_;
  pugi::xml_node root_;
  std::unique_ptr<PasswordSettings> passwords_;
  bool leaveFile_ = false;  // refused, or damaged and not kept
};

}  // namespace lumero
