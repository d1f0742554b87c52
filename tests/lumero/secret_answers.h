#pragma once
// The secret store's calls that do not wait, waited for by the test: the
// test's loop runs until the answer comes.

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "logic/settings/password_settings.h"
#include "logic/settings/secret_store.h"
#include "logic/settings/settings_node.h"
#include "pump_until.h"

namespace lumero::test {

struct StoreAnswer {
  std::optional<ISecretStore::Result> result;
  QString secret;
};

// The answer of a call made by call(context, answered); none when it did not come in time.
template <typename MakeCall>
StoreAnswer AnswerOf(MakeCall call, int milliseconds = 60000) {
  QObject context;
  StoreAnswer answer;
  call(&context, [&answer](ISecretStore::Result result, const QString& secret) {
    answer.result = result;
    answer.secret = secret;
  });
  PumpUntil([&] { return answer.result.has_value(); }, milliseconds);
  return answer;
}

inline StoreAnswer ReadAnswer(ISecretStore& store, const QString& key) {
  return AnswerOf([&](QObject* context, ISecretStore::Answer answered) { store.ReadLater(key, context, answered); });
}
inline std::optional<ISecretStore::Result> WriteAnswer(ISecretStore& store, const QString& key, const QString& secret) {
  return AnswerOf([&](QObject* context, ISecretStore::Answer answered) {
           store.WriteLater(key, secret, context, answered);
         }).result;
}
inline std::optional<ISecretStore::Result> RemoveAnswer(ISecretStore& store, const QString& key) {
  return AnswerOf([&](QObject* context, ISecretStore::Answer answered) { store.RemoveLater(key, context, answered); })
      .result;
}

// A password as a load gives it; "(no answer)" when none came in time.
inline QString Loaded(PasswordSettings& passwords, const SettingsNode& settings, const std::string& name) {
  QObject context;
  std::optional<QString> loaded;
  passwords.LoadLater(settings, name, &context, [&loaded](const QString& password) { loaded = password; });
  PumpUntil([&] { return loaded.has_value(); });
  return loaded.value_or(QStringLiteral("(no answer)"));
}

}  // namespace lumero::test
