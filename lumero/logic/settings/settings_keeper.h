#pragma once
// The settings file of one run of the program: opened once at the start
// (what was not taken in full, or may not be written, is told once), the
// document whose "SETTINGS" element the settings dialog's controls live in,
// the passwords of its password boxes, and every save, the one at the end
// included. A file refused at the start, or damaged and not kept, is never
// written over. Saves never wait for the secret store on the caller's
// thread, except the bounded ones for the program's end.

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "logic/settings/password_settings.h"
#include "logic/prompts/prompt.h"
#include "logic/settings/secret_store.h"
#include "logic/settings/settings_file.h"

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

  // Writes the document without waiting: the passwords to store go to the
  // secret store, whose answers come from the event loop, then the file is
  // written as the document was when the save began, with the passwords the
  // store did not take in base64 (told once a run, after the file is
  // written). A save asked for while one waits for the store follows it, with
  // the document as it is then: the last one wins.
  void Save();
  // A save is waiting for the secret store or follows one that is.
  bool Saving() const { return saving_; }
  // Writes the document now, the secret store waiting storeWait at most,
  // telling nothing: the desktop's session is being saved. A save still
  // waiting for the store writes nothing over it. False when the file was
  // not written.
  bool SaveNow(std::chrono::milliseconds storeWait);
  // The save at the program's end, as SaveNow; no save follows it.
  bool SaveAtEnd(std::chrono::milliseconds storeWait);

 private:
  struct Round;
  void StartRound();
  void EndRound(const std::shared_ptr<Round>& round);
  void TellPasswordFiled();

  std::string path_;
  ISecretStore* secrets_;
  IPrompt& prompt_;
  pugi::xml_document document_;
  pugi::xml_node root_;
  std::unique_ptr<PasswordSettings> passwords_;
  bool leaveFile_ = false;  // refused, or damaged and not kept
  QObject answers_;         // the secret store's answers come to it: none once the keeper is gone
  bool saving_ = false;
  bool again_ = false;       // a save was asked for while one waited
  bool ended_ = false;
  unsigned savesNow_ = 0;    // of SaveNow: a round begun before one writes nothing
  bool noticed_ = false;     // a password filed was told
};

}  // namespace lumero
