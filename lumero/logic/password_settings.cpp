/*
 * Keeps each settings password in the secret store under the key scope#name, falling back to
 * base64 in the settings element when the store refuses. Load reads file text first, then the
 * store under scope, then under formerScope, moving a password found there. The unloaded_ set
 * remembers names whose load the store did not answer, so storing the resulting empty box does not
 * overwrite the stored password. warned_ limits the fallback warning to one per object.
 */
#include "password_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <utility>

#include "ansi_text.h"
#include "base64_text.h"
#include "settings_controls.h"

namespace lumero {

namespace {

// File text is ANSI; it is widened before the base64 decoding.
QString Decoded(const std::string& stored) { return Base64DecodeUnicode(AnsiToQString(stored)); }

}  // namespace

QString SecretScopeOf(const std::string& settingsPath) {
  const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(settingsPath)));
  // The canonical path is empty for a file that does not exist yet.
  const QString canonical = file.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  // Not written yet: the name in its folder's canonical path.
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  // If the folder is missing too, the absolute path is used as given.
  return (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
}

PasswordSettings::PasswordSettings(ISecretStore* store, QString scope, QString formerScope)
    : store_(store), scope_(std::move(scope)), formerScope_(std::move(formerScope)) {}

PasswordSettings PasswordSettings::ForSettingsFile(ISecretStore* store, const std::string& settingsPath) {
  // The former scope is the path as given, so a password kept under another spelling is moved on
  // its first Load.
  return PasswordSettings(store, SecretScopeOf(settingsPath), QFile::decodeName(QByteArray::fromStdString(settingsPath)));
}

QString PasswordSettings::KeyOf(const QString& scope, const std::string& name) const {
  return scope + QLatin1Char('#') + QString::fromStdString(name);
}

void PasswordSettings::Store(SettingsNode& settings, const std::string& name, const QString& password) {
  // Still the empty box of a failed load: storing it would replace the password the store holds.
  if (password.isEmpty() && unloaded_.count(name) > 0) return;
  unloaded_.erase(name);
  // After a successful write the element is emptied, so the next Load goes to the store rather
  // than to stale file text.
  if (store_ != nullptr && store_->Write(KeyOf(scope_, name), password) == ISecretStore::Result::ok) {
    settings.SetValue(name, "");
    return;
  }
  WarnUnavailable();
  // The fallback is the password's ANSI bytes in base64, which Decoded reads back.
  settings.SetValue(name, Base64EncodeString(QStringToAnsi(password)));
}

QString PasswordSettings::Load(const SettingsNode& settings, const std::string& name) {
  // Cleared first; it is set again only when this load fails to reach the store.
  unloaded_.erase(name);
  const std::string stored = settings.GetValue(name, "");
  // Text in the file wins over the store, so an older file keeps working until MoveIntoStore runs.
  if (!stored.empty()) return Decoded(stored);
  QString password;
  if (store_ == nullptr) return password;
  ISecretStore::Result result = store_->Read(KeyOf(scope_, name), &password);
  // Only a not_found under the current scope tries the former one.
  if (result == ISecretStore::Result::not_found && !formerScope_.isEmpty() && formerScope_ != scope_) {
    const QString former = KeyOf(formerScope_, name);
    result = store_->Read(former, &password);
    // The old key is removed only after the new write succeeds, so a failure leaves a copy under
    // the old key.
    if (result == ISecretStore::Result::ok && store_->Write(KeyOf(scope_, name), password) == ISecretStore::Result::ok)
      store_->Remove(former);
  }
  if (result == ISecretStore::Result::unavailable || result == ISecretStore::Result::timed_out) {
    unloaded_.insert(name);
    WarnUnavailable();
  }
  // not_found gives an empty password without marking it unloaded, so an empty Store then writes
  // it.
  return result == ISecretStore::Result::ok ? password : QString();
}

void PasswordSettings::MoveIntoStore(SettingsNode& settings) {
  if (store_ == nullptr) return;
  // Only password_edit controls are moved. Elements that are already empty are skipped, and a
  // failed write leaves the text in place.
  for (const StoredControl& control : StoredSettingsControls()) {
    if (control.kind != ControlKind::password_edit) continue;
    const std::string stored = settings.GetValue(control.name, "");
    if (stored.empty()) continue;
    if (store_->Write(KeyOf(scope_, control.name), Decoded(stored)) == ISecretStore::Result::ok)
      settings.SetValue(control.name, "");
    else
      WarnUnavailable();
  }
}

// The warning is emitted at most once per object.
void PasswordSettings::WarnUnavailable() {
  if (warned_) return;
  warned_ = true;
  qWarning("The secret store is not available: passwords are kept in the settings file in base64.");
}

}  // namespace lumero
