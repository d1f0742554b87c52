// The main window and its settings: what Cancel leaves, a settings file the
// user made read-only, and passwords of a secret store that answers late,
// not at all, or does not take them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "file_bytes.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/text/outside_text.h"
#include "logic/text/base64_text.h"
#include "logic/settings/password_settings.h"
#include "pump_until.h"
#include "window_seams.h"

namespace lumero {
namespace {

const QString kPasswordOverdue = QStringLiteral(
    "Хранилище паролей не выдало пароль вовремя: оно ждёт ответа пользователя (например, связка ключей "
    "заблокирована и просит её разблокировать).\nВход на сервер будет выполнен, как только хранилище выдаст "
    "пароль. Можно также ввести пароль в настройках.");
const QString kPasswordMissing = QStringLiteral(
    "Хранилище паролей не выдало пароль: оно не ответило или недоступно (например, связка ключей заблокирована). "
    "Вход на сервер не выполнен.\nРазблокируйте хранилище и подключитесь снова или введите пароль в настройках.");

class SettingsWindow : public ::testing::Test, protected test::FakeWindowWorld {
 protected:
  QString Key(const char* name) const { return SecretScopeOf(settingsPath_) + QLatin1Char('#') + name; }
  std::string Stored(const char* name) const {
    pugi::xml_document saved;
    saved.load_file(settingsPath_.c_str());
    return saved.child("SETTINGS").child_value(name);
  }
  // Shown to connect by itself, with the password in the store, which holds
  // back its answers; returns once the connect, made when the window is on
  // screen, waits for the store.
  std::unique_ptr<TfrmMain> ShowWhileTheStoreWaits() {
    WriteSettings("<txtLogin>client</txtLogin><txtPassword/><chkAutoConnect>1</chkAutoConnect>");
    secrets_.secrets[Key("txtPassword")] = QStringLiteral("real");
    secrets_.holdReads = true;
    auto window = Make();
    window->show();
    EXPECT_TRUE(test::PumpUntil(
        [&] { return window->LogText().contains(QStringLiteral("Вход на сервер ждёт")); }, 30000));
    return window;
  }
};

// Esc after ticking the update timer, setting a minute, ticking the notice and
// changing the count: every control is back, and the program's timer is as it
// was, whether it ran or not.
TEST_F(SettingsWindow, EscLeavesTheControlsAndTheUpdateTimerAsBeforeTheDialogOpened) {
  struct Case {
    const char* settings;
    bool running;
    const char* count;  // the box is filled with 500 when the dialog first shows
  };
  const Case cases[] = {
      {"<txtDownloadCandlesCount>700</txtDownloadCandlesCount>", false, "700"},
      {"<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>5</updownUpdateTimerInterval>", true, "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteSettings(c.settings);
    auto window = Make();
    const Ui::TfrmSettings& ui = window->settingsDialog->ui;
    ASSERT_EQ(window->timerUpdateHistory.isActive(), c.running);
    const int interval = window->timerUpdateHistory.interval();
    const bool ticked = ui.chkUpdateTimer->isChecked();
    const std::string file = test::FileBytes(settingsPath_);
    bool edited = false;
    test::WhenShown<TfrmSettings>([&](TfrmSettings& settings) {
      settings.ui.tree->setCurrentItem(settings.ui.tree->topLevelItem(1));
      settings.ui.chkUpdateTimer->setChecked(!ticked);
      settings.ui.updownUpdateTimerInterval->setValue(1);
      settings.ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
      settings.ui.txtDownloadCandlesCount->setText(QStringLiteral("3000"));
      edited = true;
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(settings.ui.txtDownloadCandlesCount, &escape);
    });
    window->ui.actSettings->trigger();
    ASSERT_TRUE(edited);
    EXPECT_FALSE(window->settingsDialog->isVisible());
    EXPECT_EQ(ui.chkUpdateTimer->isChecked(), ticked);
    EXPECT_EQ(ui.updownUpdateTimerInterval->value(), c.running ? 5 : 10);
    EXPECT_FALSE(ui.cbxShowAlertAfterDownloadHistory->isChecked());
    EXPECT_EQ(ui.txtDownloadCandlesCount->text(), QString::fromLatin1(c.count));
    EXPECT_EQ(test::FileBytes(settingsPath_), file) << "nothing was saved";
    // The timer as it was, also once a run has ended and set it again from the settings.
    for (const char* when : {"after Esc", "after a run"}) {
      SCOPED_TRACE(when);
      EXPECT_EQ(window->timerUpdateHistory.isActive(), c.running);
      EXPECT_EQ(window->timerUpdateHistory.interval(), interval);
      window->timerUpdateHistoryTimer();
      ASSERT_FALSE(window->historyRun()->InProgress());
    }
  }
}

// A file whose owner took away its write permission (chmod 0400) is kept as
// it is: the start says so, OK gets the writer's message, and the exit's save
// leaves it.
TEST_F(SettingsWindow, AReadOnlySettingsFileIsKeptAndTheUserIsTold) {
  WriteSettings("<txtLogin>client</txtLogin>");
  ASSERT_EQ(::chmod(settingsPath_.c_str(), 0400), 0);
  const std::string file = test::FileBytes(settingsPath_);
  auto window = Make();
  const QString path = OutsideText(QString::fromStdString(settingsPath_));
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Файл настроек\n") + path +
                                      QStringLiteral("\nдоступен только для чтения. Программа не будет его "
                                                     "изменять: изменения настроек в нём не сохранятся."));
  EXPECT_TRUE(prompt_.shown.empty()) << "the start waits for no answer";
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
    settings.ui.txtLogin->setText(QStringLiteral("other"));
    settings.ui.cmdOk->click();
  });
  window->ui.actSettings->trigger();
  ASSERT_EQ(prompt_.told.size(), 2u);
  EXPECT_EQ(prompt_.told[1].text, QStringLiteral("Не удалось открыть файл \n") + path +
                                      QStringLiteral("\nв режиме записи для сохранениея настроек.\n"));
  window.reset();
  EXPECT_EQ(test::FileBytes(settingsPath_), file);
  struct stat status {};
  ASSERT_EQ(::stat(settingsPath_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0400u);
  EXPECT_EQ(prompt_.told.size(), 2u) << "the exit says nothing more";
  EXPECT_TRUE(prompt_.shown.empty());
}

// The store answers late (a keyring being unlocked): the window is there at
// once, and the automatic connect logs in once the password came.
TEST_F(SettingsWindow, TheLoginWaitsForAPasswordTheStoreHasNotGivenYet) {
  auto window = ShowWhileTheStoreWaits();
  EXPECT_TRUE(libraries_.gelvo.calls.empty()) << "no login without the password";
  EXPECT_TRUE(window->ui.actConnect->isEnabled());
  window->ui.actConnect->trigger();  // a second Connect meanwhile waits as well
  EXPECT_TRUE(libraries_.gelvo.calls.empty());
  secrets_.AnswerHeldReads();
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  EXPECT_EQ(window->panels[1]->text(),
            QStringLiteral("Connecting to ") + OutsideText(QStringLiteral("http://a"), OutsideDirection::leftToRight));
  EXPECT_TRUE(prompt_.shown.empty());
}

// The store gives nothing in its wait (a locked keyring whose prompt waits):
// no login, the user is told once and the login waits on; the store's answer
// at last logs in without a Connect. A Connect meanwhile asks the store
// nothing more and tells again why it waits.
TEST_F(SettingsWindow, APasswordTheStoreGivesPastItsWaitLogsInAsSoonAsItComes) {
  auto window = ShowWhileTheStoreWaits();
  secrets_.AnswerHeldReads(ISecretStore::Result::timed_out);
  EXPECT_TRUE(Logins().empty());
  EXPECT_EQ(Told(), (std::vector<QString>{kPasswordOverdue}));
  EXPECT_TRUE(prompt_.shown.empty()) << "told without waiting for an answer";
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Disconnected."));
  EXPECT_TRUE(window->LogText().contains(QStringLiteral("вход на сервер ждёт его")));

  window->ui.actConnect->trigger();
  EXPECT_EQ(secrets_.HeldReads(), 1u) << "only the read the store owes";
  EXPECT_EQ(Told(), (std::vector<QString>{kPasswordOverdue, kPasswordOverdue}));

  // The keyring unlocked: its answer at last logs in, once.
  secrets_.AnswerHeldReads();
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  EXPECT_EQ(window->settingsDialog->ui.txtPassword->text(), QStringLiteral("real"));
  EXPECT_EQ(Told().size(), 2u);
  EXPECT_TRUE(prompt_.shown.empty());
}

// A password the store refuses (a cancelled prompt), within its wait or past
// it, stops the login: told once, nothing sent, nothing when more answers
// come. One the user types in the settings meanwhile logs in.
TEST_F(SettingsWindow, NoLoginGoesWithAPasswordTheStoreRefusedAndATypedOneLogsIn) {
  for (const bool pastTheWait : {false, true}) {
    SCOPED_TRACE(pastTheWait ? "past the wait" : "within the wait");
    prompt_.told.clear();
    libraries_.gelvo.calls.clear();
    auto window = ShowWhileTheStoreWaits();
    if (pastTheWait) secrets_.AnswerHeldReads(ISecretStore::Result::timed_out);
    secrets_.AnswerHeldReads(ISecretStore::Result::unavailable);
    EXPECT_TRUE(Logins().empty());
    EXPECT_EQ(Told().back(), kPasswordMissing);
    EXPECT_EQ(Told().size(), pastTheWait ? 2u : 1u);
    secrets_.AnswerHeldReads();
    EXPECT_TRUE(Logins().empty());

    // Still refused at a later Connect: told again; typed in the settings, the login goes.
    secrets_.holdReads = false;
    secrets_.available = false;
    window->ui.actConnect->trigger();
    EXPECT_TRUE(Logins().empty());
    EXPECT_EQ(Told().size(), pastTheWait ? 3u : 2u);
    secrets_.available = true;
    secrets_.holdReads = true;
    window->settingsDialog->ui.txtPassword->setText(QStringLiteral("typed"));
    window->ui.actConnect->trigger();
    EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword typed"}));
  }
}

// Typed in the settings while the login waits past the store's wait: OK logs in with it.
TEST_F(SettingsWindow, APasswordTypedWhileTheLoginWaitsLogsInAtOk) {
  auto window = ShowWhileTheStoreWaits();
  secrets_.AnswerHeldReads(ISecretStore::Result::timed_out);
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
    settings.ui.txtPassword->setText(QStringLiteral("typed"));
    settings.ui.cmdOk->click();
  });
  window->ui.actSettings->trigger();
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword typed"}));
  secrets_.AnswerHeldReads();
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword typed"})) << "the store's late answer changes nothing";
  EXPECT_EQ(window->settingsDialog->ui.txtPassword->text(), QStringLiteral("typed"));
}

// The store does not take a password at OK: it goes into the file, the user
// is told once in the program, and the next save moves it into the store.
TEST_F(SettingsWindow, APasswordTheStoreDidNotTakeIsFiledWithNoticeAndMovedAtTheNextSave) {
  WriteSettings("<txtLogin>client</txtLogin>");
  auto window = Make();
  secrets_.available = false;
  secrets_.unanswered = ISecretStore::Result::timed_out;
  const auto confirmPassword = [&](const QString& password) {
    test::WhenShown<TfrmSettings>([password](TfrmSettings& settings) {
      settings.ui.txtPassword->setText(password);
      settings.ui.cmdOk->click();
    });
    window->ui.actSettings->trigger();
  };
  confirmPassword(QStringLiteral("пароль"));
  EXPECT_EQ(Stored("txtPassword"), "7+Dw7uv8");
  // Once the dialog is gone, without holding up anything meanwhile.
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 10000));
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.shown.empty()) << "told without waiting for an answer";
  EXPECT_EQ(prompt_.told[0].text,
            QStringLiteral("Хранилище паролей не ответило или недоступно, поэтому пароль записан в файл настроек\n") +
                OutsideText(QString::fromStdString(settingsPath_)) +
                QStringLiteral("\nв кодировке base64, которая его не защищает. При следующем сохранении настроек "
                               "программа снова попробует перенести его в хранилище."));
  confirmPassword(QStringLiteral("x"));
  EXPECT_EQ(Stored("txtPassword"), Base64EncodeString("x"));
  test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(prompt_.told.size(), 1u) << "told once";

  secrets_.available = true;
  confirmPassword(QStringLiteral("x"));
  EXPECT_EQ(Stored("txtPassword"), "");
  EXPECT_EQ(secrets_.secrets.value(Key("txtPassword")), QStringLiteral("x"));
  EXPECT_EQ(test::FileBytes(settingsPath_).find(Base64EncodeString("x")), std::string::npos);
}

}  // namespace
}  // namespace lumero
