#include "logic/settings/password_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <utility>

#include "logic/text/ansi_text.h"
#include "logic/text/base64_text.h"
#include "logic/settings/settings_controls.h"

namespace lumero {

namespace {

QString Decoded(const std::string& stored) { return Base64DecodeUnicode(AnsiToQString(stored)); }

bool Gave(ISecretStore::Result result) {
  return result == ISecretStore::Result::ok || result == ISecretStore::Result::not_found;
}

}  // namespace

QString SecretScopeOf(const std::string& settingsPath) {
  const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(settingsPath)));
  const QString canonical = file.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  // Not written yet: the name in its folder's canonical path.
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
}

PasswordSettings::PasswordSettings(ISecretStore* store, QString scope, QString formerScope)
    : store_(store), scope_(std::move(scope)), formerScope_(std::move(formerScope)) {}

PasswordSettings PasswordSettings::ForSettingsFile(ISecretStore* store, const std::string& settingsPath) {
  return PasswordSettings(store, SecretScopeOf(settingsPath), QFile::decodeName(QByteArray::fromStdString(settingsPath)));
}

QString PasswordSettings::KeyOf(const QString& scope, const std::string& name) const {
  return scope + QLatin1Char('#') + QString::fromStdString(name);
}

void PasswordSettings::Store(SettingsNode& settings, const std::string& name, const QString& password) {
  Entry& entry = entries_[name];
  // Still the empty box of a load that gave nothing, or of none: storing it would replace the password the
  // store holds. The element is made all the same, in its place; what it holds stays for a save to move.
  if (password.isEmpty() && entry.state != State::known) {
    settings.SetValue(name, settings.GetValue(name, ""));
    return;
  }
  ++entry.generation;
  entry.state = State::known;
  entry.offer = true;
  settings.SetValue(name, Base64EncodeString(QStringToAnsi(password)));
  if (store_ == nullptr) WarnUnavailable();
}

std::vector<PasswordSettings::Offer> PasswordSettings::Offers(SettingsNode& settings) {
  std::vector<Offer> offers;
  if (store_ == nullptr) return offers;
  for (const StoredControl& control : StoredSettingsControls()) {
    if (control.kind != ControlKind::password_edit) continue;
    Entry& entry = entries_[control.name];
    const std::string stored = settings.GetValue(control.name, "");
    if (stored.empty() && !entry.offer) continue;
    const QString password = Decoded(stored);
    if (entry.held && entry.heldPassword == password) {
      entry.offer = false;
      settings.SetValue(control.name, "");
      continue;
    }
    offers.push_back({control.name, KeyOf(scope_, control.name), password, entry.generation});
  }
  return offers;
}

bool PasswordSettings::Answered(const Offer& offer, ISecretStore::Result result) {
  if (result != ISecretStore::Result::ok) {
    WarnUnavailable();
    return false;
  }
  Entry& entry = entries_[offer.name];
  entry.held = true;
  entry.heldPassword = offer.password;
  // Stored again since, the later password is offered at the next save (unless it is the same).
  if (entry.generation == offer.generation) entry.offer = false;
  return true;
}

void PasswordSettings::StoreNow(SettingsNode& settings, std::chrono::milliseconds most) {
  for (const Offer& offer : Offers(settings))
    if (Answered(offer, store_->WriteNow(offer.key, offer.password, most))) settings.SetValue(offer.name, "");
}

void PasswordSettings::LoadLater(const SettingsNode& settings, const std::string& name, QObject* context,
                                 Loaded done, Loaded late) {
  Entry& entry = entries_[name];
  const std::string stored = settings.GetValue(name, "");
  if (stored.empty() && store_ != nullptr && entry.state == State::overdue && entry.owedTo != nullptr) {
    if (late) entry.late = std::move(late);
    done(QString());
    return;
  }
  const unsigned generation = ++entry.generation;
  entry.state = State::known;
  entry.late = std::move(late);
  entry.owedTo = context;
  if (!stored.empty() || store_ == nullptr) {
    done(stored.empty() ? QString() : Decoded(stored));
    return;
  }
  entry.state = State::loading;
  store_->ReadLater(KeyOf(scope_, name), context,
                    [this, name, generation, context, done = std::move(done)](ISecretStore::Result result,
                                                                                const QString& password) {
                      // A later load or store of the same password decides what is known of it.
                      if (entries_[name].generation != generation) return;
                      if (result == ISecretStore::Result::not_found && !formerScope_.isEmpty() &&
                          formerScope_ != scope_) {
                        LoadFormer(name, generation, context, done);
                        return;
                      }
                      Answer(name, result, password, true, done);
                    });
}

void PasswordSettings::LoadFormer(const std::string& name, unsigned generation, QObject* context, Loaded done) {
  const QString former = KeyOf(formerScope_, name);
  store_->ReadLater(former, context, [=, this](ISecretStore::Result result, const QString& password) {
    if (entries_[name].generation != generation) return;
    // Nothing under either key is as good as an empty password held under scope.
    Answer(name, result, password, result == ISecretStore::Result::not_found, done);
    if (result != ISecretStore::Result::ok) return;
    store_->WriteLater(KeyOf(scope_, name), password, context,
                       [=, this](ISecretStore::Result written, const QString&) {
                         if (written != ISecretStore::Result::ok) return;
                         Entry& entry = entries_[name];
                         if (entry.generation == generation) {
                           entry.held = true;
                           entry.heldPassword = password;
                         }
                         store_->RemoveLater(former, context, [](ISecretStore::Result, const QString&) {});
                       });
  });
}

void PasswordSettings::Answer(const std::string& name, ISecretStore::Result result, const QString& password,
                              bool held, const Loaded& done) {
  Entry& entry = entries_[name];
  // Overdue already: this is the store's answer at last.
  const bool late = entry.state == State::overdue;
  entry.state = Gave(result)                             ? State::known
                : result == ISecretStore::Result::timed_out ? State::overdue
                                                            : State::unknown;
  // Nothing under the key is as good as an empty password held: storing an empty box asks nothing.
  entry.held = held && Gave(result);
  entry.heldPassword = entry.held && result == ISecretStore::Result::ok ? password : QString();
  if (!Gave(result)) WarnUnavailable();
  const QString loaded = result == ISecretStore::Result::ok ? password : QString();
  if (!late) {
    done(loaded);
    return;
  }
  // What the load past its wait was for goes on once the store gave the password at last.
  const Loaded answered = std::move(entry.late);
  entry.late = nullptr;
  if (answered) answered(loaded);
}

PasswordSettings::State PasswordSettings::StateOf(const std::string& name) const {
  const auto entry = entries_.find(name);
  return entry == entries_.end() ? State::unknown : entry->second.state;
}

void PasswordSettings::WarnUnavailable() {
  if (warned_) return;
  warned_ = true;
  qWarning("Хранилище паролей не ответило или недоступно: пароли, которые оно не принимает, хранятся в файле "
           "настроек в base64.");
}

}  // namespace lumero
