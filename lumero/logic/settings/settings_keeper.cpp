#include "logic/settings/settings_keeper.h"

#include <QFile>
#include <utility>
#include <vector>

#include "logic/settings/atomic_file.h"
#include "logic/settings/pugi_writer.h"
#include "logic/settings/settings_file_notice.h"
#include "logic/settings/settings_node.h"
#include "logic/settings/xml_path.h"
#include "logic/text/outside_text.h"

namespace lumero {

namespace {

// The save at the end tells nothing: there is nobody left to read it.
class SilentPrompt final : public IPrompt {
 public:
  void Ask(const Box&, const QObject*, Answered) override {}
  Button AskAndWait(const Box& box) override { return static_cast<Button>(box.buttons & (~box.buttons + 1)); }
};

}  // namespace

// One save that waits for the secret store: the document as it began, what it offers the store and the answers.
struct SettingsKeeper::Round {
  pugi::xml_document document;
  std::vector<PasswordSettings::Offer> offers;
  std::vector<ISecretStore::Result> results;
  std::size_t waiting = 0;
  unsigned savesNow = 0;
};

SettingsKeeper::SettingsKeeper(std::string path, ISecretStore* secrets, IPrompt& prompt)
    : path_(std::move(path)),
      secrets_(secrets),
      prompt_(prompt),
      passwords_(std::make_unique<PasswordSettings>(PasswordSettings::ForSettingsFile(secrets, path_))) {
  root_ = XmlMakePath(document_, "SETTINGS");
}

QString SettingsKeeper::ShownPath() const { return OutsideText(QFile::decodeName(QByteArray::fromStdString(path_))); }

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

void SettingsKeeper::Save() {
  if (leaveFile_ || ended_) return;
  if (saving_) {
    again_ = true;
    return;
  }
  StartRound();
}

void SettingsKeeper::StartRound() {
  saving_ = true;
  again_ = false;
  auto round = std::make_shared<Round>();
  // An old password still in the file is offered at every save, as one typed since the last.
  SettingsNode live(root_);
  round->offers = passwords_->Offers(live);
  round->document.reset(document_);
  round->results.assign(round->offers.size(), ISecretStore::Result::unavailable);
  round->waiting = round->offers.size();
  round->savesNow = savesNow_;
  if (round->offers.empty()) {
    EndRound(round);
    return;
  }
  for (std::size_t i = 0; i < round->offers.size(); ++i)
    secrets_->WriteLater(round->offers[i].key, round->offers[i].password, &answers_,
                         [this, round, i](ISecretStore::Result result, const QString&) {
                           round->results[i] = result;
                           if (--round->waiting == 0) EndRound(round);
                         });
}

void SettingsKeeper::EndRound(const std::shared_ptr<Round>& round) {
  SettingsNode saved(XmlMakePath(round->document, "SETTINGS"));
  SettingsNode live(root_);
  bool filed = false;
  for (std::size_t i = 0; i < round->offers.size(); ++i) {
    const PasswordSettings::Offer& offer = round->offers[i];
    const std::string offered = saved.GetValue(offer.name, "");
    if (passwords_->Answered(offer, round->results[i])) {
      saved.SetValue(offer.name, "");
      // Unless stored again since: that one is the next save's.
      if (live.GetValue(offer.name, "") == offered) live.SetValue(offer.name, "");
    } else if (!offered.empty()) {
      filed = true;
    }
  }
  // The end's save, or a session's, wrote a later document meanwhile.
  const bool overtaken = ended_ || round->savesNow != savesNow_;
  if (!overtaken && SaveSettingsDocument(round->document, path_, prompt_) && filed && !noticed_) {
    noticed_ = true;
    TellPasswordFiled();
  }
  saving_ = false;
  if (again_ && !ended_) StartRound();
}

bool SettingsKeeper::SaveNow(std::chrono::milliseconds storeWait) {
  if (leaveFile_) return false;
  ++savesNow_;
  SettingsNode live(root_);
  // A secret store that does not answer (a locked keyring) holds this up for a moment only.
  passwords_->StoreNow(live, storeWait);
  // Nobody is left to read it.
  SilentPrompt silent;
  return SaveSettingsDocument(document_, path_, silent);
}

bool SettingsKeeper::SaveAtEnd(std::chrono::milliseconds storeWait) {
  ended_ = true;
  return SaveNow(storeWait);
}

void SettingsKeeper::TellPasswordFiled() {
  prompt_.Tell(IPrompt::Kind::warning, QStringLiteral("Lumero"),
               QStringLiteral("Хранилище паролей не ответило или недоступно, поэтому пароль записан в файл "
                              "настроек\n%1\nв кодировке base64, которая его не защищает. При следующем "
                              "сохранении настроек программа снова попробует перенести его в хранилище.")
                   .arg(ShownPath()));
}

}  // namespace lumero
