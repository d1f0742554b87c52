#pragma once
// Where the settings dialog keeps its password boxes: in the secret store,
// with an empty element in the file. A file element that holds text is a
// password in base64 (an older file, or one written where no secret store
// answered); it is read as such and moves into the secret store at the next
// save of any kind. Where the secret store does not take a password, it goes
// into the file as base64: the user is told once (the log only, where there
// is no secret store at all), and the next save tries the store again. A
// password that could not be loaded (the store did not answer) is unknown:
// until the user types one, it is never stored, so what the store holds stays.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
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
  // What the program knows of a password.
  enum class State {
    known,    // loaded, stored or typed (an empty one too)
    loading,  // asked for, the store has not answered yet
    unknown,  // the store did not give it: it did not answer or is unavailable
  };

  // store may be null (no secret store at all). scope tells apart the
  // passwords of different settings files; a password found only under
  // formerScope moves to scope when it is first read.
  PasswordSettings(ISecretStore* store, QString scope, QString formerScope = QString());
  // For the settings file at path; earlier versions kept its passwords under
  // the path as it was given.
  static PasswordSettings ForSettingsFile(ISecretStore* store, const std::string& settingsPath);

  // Called, once per run, when a password went into the file because the
  // secret store did not take it.
  void SetFiledNotice(std::function<void()> notice) { filedNotice_ = std::move(notice); }

  // Does nothing for an empty password that is not known. A password the
  // store is known to hold already is not written again.
  void Store(SettingsNode& settings, const std::string& name, const QString& password);
  // Waits for the store. Empty when it holds nothing for name, or does not
  // give it (the password is then unknown).
  QString Load(const SettingsNode& settings, const std::string& name);
  // Like Load without waiting: done gets the password at once when the file
  // holds it or there is no store, else from context's event loop once the
  // store answers; the password is loading meanwhile. The settings outlive
  // context.
  void LoadLater(const SettingsNode& settings, const std::string& name, QObject* context,
                 std::function<void(const QString& password)> done);
  State StateOf(const std::string& name) const;
  // Moves every password that the file's elements still hold into the secret
  // store and empties its element; where the store does not answer they stay.
  void MoveIntoStore(SettingsNode& settings);

 private:
  struct Entry {
    State state = State::known;
    unsigned generation = 0;  // of the last load or store: later answers to earlier loads change nothing
    bool held = false;        // the store holds heldPassword under the password's key
    QString heldPassword;
  };

  QString KeyOf(const QString& scope, const std::string& name) const;
  // The end of a load of name that reached the store.
  QString Answered(const std::string& name, ISecretStore::Result result, const QString& password);
  void WarnUnavailable();

  ISecretStore* store_;
  QString scope_;
  QString formerScope_;
  std::map<std::string, Entry> entries_;
  std::function<void()> filedNotice_;
  bool warned_ = false;
  bool noticed_ = false;
};

}  // namespace lumero
