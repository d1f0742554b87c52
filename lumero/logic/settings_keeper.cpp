#include "settings_keeper.h"

#include <QFile>

#include "atomic_file.h"
#include "pugi_writer.h"
#include "settings_file_notice.h"
#include "settings_node.h"
#include "xml_path.h"

namespace lumero {

namespace {

// The save at the end tells nothing: there is nobody left to read it.
class SilentPrompt final : public IPrompt {
 public:
  void Ask(const Box&, const QObject*, Answered) override {}
  Button AskAndWait(const Box& box) override { return static_cast<Button>(box.buttons & (~box.buttons + 1)); }
};

}  // namespace

SettingsKeeper::SettingsKeeper(std::string path, ISecretStore* secrets, IPrompt& prompt)
    : path_(std::move(path)),
      secrets_(secrets),
      prompt_(prompt),
      passwords_(std::make_unique<PasswordSettings>(PasswordSettings::ForSettingsFile(secrets, path_))) {
  root_ = XmlMakePath(document_, "SETTINGS");
  passwords_->SetFiledNotice([this] { TellPasswordFiled(); });
}

QString SettingsKeeper::ShownPath() const { return QFile::decodeName(QByteArray::fromStdString(path_)); }

void SettingsKeeper::Open() {
  const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
  root_ = XmlMakePath(document_, "SETTINGS");
  leaveFile_ = !MayWriteSettingsFile(opened);
  // Waits for no answer: a start nobody watches connects and updates all the same.
  if (const QString text = SettingsFileNotice(path_, opened); !text.isEmpty()) {
    prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"), text);
    return;  // one box at the start: a file refused is not told again as read-only
  }
  if (!leaveFile_ && !AtomicFile::MayReplace(path_))
    prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"),
                 QStringLiteral("Файл настроек\n%1\nдоступен только для чтения. Программа не будет его "
                                "изменять: изменения настроек в нём не сохранятся.")
                     .arg(ShownPath()));
}

bool SettingsKeeper::Save() { return Write(prompt_); }

bool SettingsKeeper::SaveAtEnd(std::chrono::milliseconds storeWait) {
  // A secret store that does not answer (a locked keyring) holds up the end for a moment only.
  if (secrets_ != nullptr) secrets_->LimitWait(storeWait);
  SilentPrompt silent;
  return Write(silent);
}

bool SettingsKeeper::Write(IPrompt& prompt) {
  if (leaveFile_) return false;
  // An old password still in the file goes to the secret store at every save, the one at the end too.
  SettingsNode settings(root_);
  passwords_->MoveIntoStore(settings);
  return SaveSettingsDocument(document_, path_, prompt);
}

void SettingsKeeper::TellPasswordFiled() {
  prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"),
               QStringLiteral("Хранилище паролей не ответило или недоступно, поэтому пароль записан в файл "
                              "настроек\n%1\nв кодировке base64, которая его не защищает. При следующем "
                              "сохранении настроек программа снова попробует перенести его в хранилище.")
                   .arg(ShownPath()));
}

}  // namespace lumero
