#pragma once
// Where the settings dialog keeps its password boxes: in the secret store,
// with an empty element in the file. A file element that holds text is a
// password in base64 (an older file, one written where no secret store
// answered, or one typed that no save has given the store yet); it is read as
// such and offered to the secret store at the next save of any kind. A
// password the store does not take stays in its element, and so in the file
// (the log says so once), and the next save offers it again. A password not
// loaded (not asked for yet, or the store did not answer) is unknown: until
// the user types one, it is never offered, so what the store holds stays.
// The store is asked only without waiting, except at the program's end and
// the desktop's session saves. Asking the store at a save is the settings
// keeper's.

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "logic/settings/secret_store.h"
#include "logic/settings/settings_node.h"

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
    overdue,  // asked for, the store's wait passed: its answer may still come (a prompt answered late)
    unknown,  // not asked for yet, or the store did not give it: it is unavailable or refused
  };

  // store may be null (no secret store at all). scope tells apart the
  // passwords of different settings files; a password found only under
  // formerScope moves to scope when it is first read (answered meanwhile).
  PasswordSettings(ISecretStore* store, QString scope, QString formerScope = QString());
  // For the settings file at path; earlier versions kept its passwords under
  // the path as it was given.
  static PasswordSettings ForSettingsFile(ISecretStore* store, const std::string& settingsPath);

  // A password box's text at OK: its element holds it in base64 until a save
  // gives it to the secret store. An empty password that is not known leaves
  // what the element and the store hold (the element is made when missing).
  void Store(SettingsNode& settings, const std::string& name, const QString& password);

  // A password a save gives the secret store.
  struct Offer {
    std::string name;
    QString key;  // the store's key
    QString password;
    unsigned generation;
  };
  // What a save of settings gives the store: each password stored since the
  // store took it, and each one an element still holds. A password the store
  // is known to hold already is not offered: its element is emptied at once.
  // Nothing without a store.
  std::vector<Offer> Offers(SettingsNode& settings);
  // The store's answer to an offer; true when it took the password (its
  // element may then be emptied).
  bool Answered(const Offer& offer, ISecretStore::Result result);
  // Gives the store what a save of settings offers, waiting for each answer
  // most at the longest (the program's end, the desktop's session saves),
  // and empties the elements of those it took.
  void StoreNow(SettingsNode& settings, std::chrono::milliseconds most);
  // done gets the password at once when the file holds it or there is no
  // store, else from context's event loop once the store answers; the
  // password is loading meanwhile. Empty when the store holds nothing for
  // name, or does not give it (the password is then unknown), or does not
  // answer within its wait: the password is then overdue, and late, when
  // given, gets what the store gives should it answer at last (unless the
  // password was loaded or stored since). A load of an overdue password asks
  // the store nothing while the context of the load that is owed the answer
  // lives (the store would refuse it meanwhile): done gets an empty password
  // at once, and its late, when given, takes the place of the earlier one.
  // The settings outlive context.
  using Loaded = std::function<void(const QString& password)>;
  void LoadLater(const SettingsNode& settings, const std::string& name, QObject* context, Loaded done,
                 Loaded late = {});
  State StateOf(const std::string& name) const;
 private:
  struct Entry {
    State state = State::unknown;
    unsigned generation = 0;  // of the last load or store: later answers to earlier loads change nothing
    bool held = false;        // the store holds heldPassword under the password's key
    QString heldPassword;
    bool offer = false;  // stored since the store last took it: the next save offers it, an empty one too
    Loaded late;                // of the load whose answer is overdue
    QPointer<QObject> owedTo;   // the context of that load: its answer comes only while it lives
  };

  QString KeyOf(const QString& scope, const std::string& name) const;
  // Reads name under formerScope for the load of that generation, and moves what it finds to scope.
  void LoadFormer(const std::string& name, unsigned generation, QObject* context, Loaded done);
  // The store's answer to a load of name (of that generation): to done, or
  // to the load's late where it comes past the store's wait.
  void Answer(const std::string& name, ISecretStore::Result result, const QString& password, bool held,
              const Loaded& done);
  void WarnUnavailable();

  ISecretStore* store_;
  QString scope_;
  QString formerScope_;
  std::map<std::string, Entry> entries_;
  bool warned_ = false;
};

}  // namespace lumero
