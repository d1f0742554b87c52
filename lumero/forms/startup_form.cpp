#include "startup_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QThread>
#include <cstdio>
#include <vector>

#include "forms/plain_text.h"
#include "forms/screen_fit.h"
#include "logic/text/ansi_text.h"
#include "logic/text/log_line.h"
#include "logic/text/outside_text.h"
#include "logic/libraries/library_loader.h"
#include "logic/system/module_path.h"
#include "logic/settings/password_settings.h"
#include "logic/system/process_list.h"
#include "logic/prompts/prompt.h"
#include "logic/settings/settings_file.h"
#include "logic/settings/settings_node.h"
#include "logic/system/shell.h"
#include "logic/settings/xml_path.h"
#include "small_forms.h"

namespace lumero {

namespace {
// How long a restarted copy waits for the copy that started it to end.
constexpr qint64 kOldCopyWaitMs = 30000;
}  // namespace

TfrmStartUp::TfrmStartUp(const std::string& settingsPath, const std::string& programPath, IProcessTable& processes,
                         ILibraryLoader& loader, IPrompt& prompt, IShell& shell, QStringList arguments,
                         ISecretStore* secrets)
    : programPath_(programPath),
      processes_(processes),
      loader_(loader),
      prompt_(prompt),
      shell_(shell),
      secrets_(secrets),
      settingsPath_(settingsPath),
      arguments_(std::move(arguments)) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // The update library names the files it fetches.
  MakePlain(*ui.lblStatus);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(420, 230);
  const QPixmap picture = SplashPicture(QSize(420, 230));
  ui.Image1->setPixmap(picture);
  ui.Image2->setPixmap(picture);
  ui.Image2->lower();
  ui.Image1->lower();
  // The form's own copy of the settings, read by the update step only.
  ReadSettingsFile(settingsPath, document_);
  settings_ = XmlMakePath(document_, "SETTINGS");
  ui.lblVersion->setText(FileVersion());
  restartedFrom_ = TakeRestartedFrom();
  sinceStart_.start();

  timerUpdate.setInterval(1000);
  timerUpdate.setSingleShot(false);
  connect(&timerUpdate, &QTimer::timeout, this, &TfrmStartUp::timerUpdateTimer);
  timerStartMainForm.setInterval(10);
  connect(&timerStartMainForm, &QTimer::timeout, this, &TfrmStartUp::timerStartMainFormTimer);
  timerUpdate.start();
}

void TfrmStartUp::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(*this);
}

void TfrmStartUp::keyPressEvent(QKeyEvent* event) {
  // The splash decides its own end: Esc does not reject it.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmStartUp::closeEvent(QCloseEvent* event) {
  // Nor does a close asked by the window system.
  event->ignore();
}

bool TfrmStartUp::OldCopyRunning() {
  if (restartedFrom_ == 0) return false;
  if (!sinceStart_.hasExpired(kOldCopyWaitMs)) {
    for (const ProcessEntry& process : processes_.List())
      if (process.id == restartedFrom_) return true;
  }
  restartedFrom_ = 0;
  return false;
}

void TfrmStartUp::timerUpdateTimer() {
  // A copy that restarts us ends right after starting us: its end is awaited, not refused.
  if (OldCopyRunning()) {
    timerUpdate.setInterval(100);
    return;
  }
  timerUpdate.stop();
  std::vector<ProcessEntry> copies;
  if (CountOtherCopies(processes_, programPath_, &copies) > 0) {
    std::fputs("Warning: Another copy of the application has been found.\n", stderr);
    // Which process counted, so that a user can tell a copy from another program of a like name.
    for (const ProcessEntry& copy : copies) {
      const QString line = QStringLiteral("Найдена другая копия программы: процесс %1, %2")
                               .arg(copy.id)
                               .arg(LogLine(QFile::decodeName(QByteArray::fromStdString(copy.path))));
      std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
    prompt_.AskAndWait(IPrompt::Kind::warning, QStringLiteral("Warning"),
                       QStringLiteral("Another copy of the application has been found."), IPrompt::Ok);
    reject();
    return;
  }
  UpdateStep();
}

void TfrmStartUp::UpdateStep() {
  ui.lblStatus->setText(QStringLiteral("Loading update module..."));
  QCoreApplication::processEvents();
  UpdateLibrary = loader_.Load(kUpdateLibrary);
  const auto start = UpdateLibrary == nullptr ? nullptr
                                              : reinterpret_cast<StartClientUpdateFunction>(
                                                    loader_.Symbol(UpdateLibrary, kStartClientUpdate));
  // Without the library, or without its entry, the start goes on as it is.
  if (start == nullptr) {
    timerStartMainForm.start();
    return;
  }
  const UpdateSettings settings = ReadUpdateSettings(settings_);
  UpdateAction = settings.updateAction;
  ui.lblStatus->setText(QStringLiteral("Checking for new version..."));
  QCoreApplication::processEvents();
  if (!settings.autoUpdate) {
    timerStartMainForm.start();
    return;
  }
  // The library fetches program files from this address: never over plain text.
  if (!IsSecureUpdateAddress(settings.address)) {
    // The address itself stays out of the log: it may carry a login.
    qWarning("Обновление пропущено: его адрес — не https.");
    timerStartMainForm.start();
    return;
  }
  IClientUpdate* client = this;
  if (!settings.useProxyAuth) {
    start(client, settings.address.c_str(), nullptr, nullptr);
    return;
  }
  // The splash's loop runs while the secret store answers (a locked keyring's prompt may wait for the user).
  passwords_ = std::make_unique<PasswordSettings>(PasswordSettings::ForSettingsFile(secrets_, settingsPath_));
  passwords_->LoadLater(SettingsNode(settings_), "txtProxyAuthPasswd", this,
                        [client, start, settings](const QString& password) {
                          const std::string proxyPassword = QStringToAnsi(password);
                          start(client, settings.address.c_str(), settings.proxyUser.c_str(), proxyPassword.c_str());
                        });
}

int TfrmStartUp::OnProgress(const char* file, int bytes) {
  std::optional<std::string> name;
  if (file != nullptr) name = file;
  if (QThread::currentThread() == thread()) {
    ShowPendingProgress();
    OnUpdateProgress(name, bytes);
  } else {
    // The library may wait for this thread on the GUI thread: never wait for it here.
    QMetaObject::invokeMethod(this, [this, name = std::move(name), bytes] { OnUpdateProgress(name, bytes); },
                              Qt::QueuedConnection);
  }
  return 1;
}

void TfrmStartUp::ShowPendingProgress() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }

void TfrmStartUp::OnUpdateProgress(const std::optional<std::string>& file, int bytes) {
  if (const auto text = progress_.OnProgress(file ? file->c_str() : nullptr, bytes)) ui.lblStatus->setText(*text);
  QCoreApplication::processEvents();
}

int TfrmStartUp::OnQuestion(const char* question) {
  ShowPendingProgress();
  switch (AnswerForAction(UpdateAction)) {
    case UpdateAnswer::yes:
      return 1;
    case UpdateAnswer::no:
      return 0;
    case UpdateAnswer::ask:
      break;
  }
  const QString text = question == nullptr ? QString() : OutsideText(AnsiToQString(question));
  return prompt_.AskAndWait(IPrompt::Kind::question, QStringLiteral("Question"), text, IPrompt::Yes | IPrompt::No) ==
                 IPrompt::Yes
             ? 1
             : 0;
}

int TfrmStartUp::OnResult(int type, const char* text) {
  ShowPendingProgress();
  if (type == 2 && text != nullptr && *text != '\0') {
    if (prompt_.AskAndWait(IPrompt::Kind::error, QStringLiteral("Update Error"), UpdateErrorText(text),
                           IPrompt::Yes | IPrompt::No) == IPrompt::No) {
      reject();
      return 1;
    }
  } else if (type == 3 && Restart()) {
    reject();
    return 1;
  }
  timerStartMainForm.start();
  return 1;
}

bool TfrmStartUp::Restart() {
  // The arguments go along: a copy started with a settings file comes back on it.
  MarkRestartFrom(processes_.OwnId());
  const QString program = QFile::decodeName(QByteArray::fromStdString(programPath_));
  const QString folder = QFile::decodeName(QByteArray::fromStdString(DirectoryOfPath(programPath_)));
  if (shell_.Start(program, arguments_, folder)) return true;
  // Ending without a new copy would leave the user with nothing: go on with this one.
  TakeRestartedFrom();
  qWarning("Программу не удалось перезапустить после обновления: %s", programPath_.c_str());
  return false;
}

void TfrmStartUp::timerStartMainFormTimer() {
  timerStartMainForm.stop();
  ui.lblStatus->setText(QStringLiteral("Starting Application..."));
  QTimer::singleShot(300, this, [this] {
    UpdateLibrary = nullptr;  // libraries are never unloaded here
    accept();
  });
}

}  // namespace lumero
