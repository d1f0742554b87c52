#include "password_settings.h"

#include <QtDebug>
#include <utility>

#include "ansi_text.h"
#include "base64_text.h"

namespace lumero {

PasswordSettings::PasswordSettings(ISecretStore* store, QString scope) : store_(store), scope_(std::move(scope)) {}

QString PasswordSettings::KeyOf(const std::string& name) const {
  return scope_ + QLatin1Char('#') + QString::fromStdString(name);
}

void PasswordSettings::Store(SettingsNode& settings, const std::string& name, const QString& password) {
  if (store_ != nullptr && store_->Write(KeyOf(name), password) == ISecretStore::Result::ok) {
    settings.SetValue(name, "");
    return;
  }
  WarnUnavailable();
  settings.SetValue(name, Base64EncodeString(QStringToAnsi(password)));
}

QString PasswordSettings::Load(const SettingsNode& settings, const std::string& name) {
  const std::string stored = settings.GetValue(name, "");
  if (!stored.empty()) return Base64DecodeUnicode(AnsiToQString(stored));
  QString password;
  if (store_ == nullptr) return password;
  const ISecretStore::Result result = store_->Read(KeyOf(name), &password);
  if (result == ISecretStore::Result::unavailable) WarnUnavailable();
  return result == ISecretStore::Result::ok ? password : QString();
}

void PasswordSettings::WarnUnavailable() {
  if (warned_) return;
  warned_ = true;
  qWarning("The secret store is not available: passwords are kept in the settings file in base64.");
}

}  // namespace lumero
