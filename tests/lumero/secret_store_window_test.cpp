// The main window against a real Secret Service whose keyring stops
// answering, as a locked one does while nobody answers its unlock prompt.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"
#include <pugixml.hpp>
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/settings/password_settings.h"
#include "logic/settings/secret_store.h"
#include "private_secret_service.h"
#include "pump_until.h"
#include "secret_answers.h"
#include "window_seams.h"

namespace lumero {
namespace {

class LockedKeyring : public ::testing::Test, protected test::FakeWindowWorld {
 protected:
  // The password is in the keyring; the proxy's is still in the file, for the next save to move.
  LockedKeyring() {
    WriteSettings("<txtLogin>client</txtLogin><txtPassword/><chkAutoConnect>1</chkAutoConnect>"
                  "<txtProxyAuthPasswd>eA==</txtProxyAuthPasswd>");
  }
  // The next test finds the keyring answering, unlocked, and no prompt on screen.
  ~LockedKeyring() override {
    test::PrivateSecretService& service = test::RunningSecretService();
    service.Resume();
    service.Prompter().CancelWaiting();
    service.Prompter().SetAnswer(test::FakePrompter::Answer::cancel);
    EXPECT_TRUE(test::PumpUntil([&] { return service.Prompter().Open() == 0; }, 30000));
    EXPECT_TRUE(service.Unlock());
  }

  std::unique_ptr<TfrmMain> Show(ISecretStore& store) {
    auto window = Make(&store);
    window->show();
    return window;
  }
  QString PasswordKey() const { return SecretScopeOf(settingsPath_) + QStringLiteral("#txtPassword"); }
};

// With the store's own wait of 30 seconds: the window shows at once, no login
// goes without the password, and the end waits a moment only.
TEST_F(LockedKeyring, HoldsUpNeitherTheWindowNorTheEnd) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::WriteAnswer(store, PasswordKey(), QStringLiteral("real")), ISecretStore::Result::ok);
  test::RunningSecretService().Pause();
  QElapsedTimer took;
  took.start();
  auto window = Show(store);
  EXPECT_LT(took.elapsed(), 10000) << "the window waited for the keyring";
  test::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(Logins().empty());

  took.restart();
  window.reset();
  EXPECT_LT(took.elapsed(), 10000) << "the end waited for the keyring";
  EXPECT_NE(test::FileBytes(settingsPath_).find("<txtProxyAuthPasswd>eA==</txtProxyAuthPasswd>"), std::string::npos)
      << "a password the store did not take stays in the file";
}

// The keyring does not answer in the store's wait: the user is told and no
// login goes; once it answers, the login goes by itself, with its password.
TEST_F(LockedKeyring, TheLoginGoesAsSoonAsTheKeyringAnswersPastTheStoresWait) {
  KeychainSecretStore store(QStringLiteral("lumero-test"), std::chrono::milliseconds(1500));
  ASSERT_EQ(test::WriteAnswer(store, PasswordKey(), QStringLiteral("real")), ISecretStore::Result::ok);
  test::RunningSecretService().Pause();
  auto window = Show(store);
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 30000));
  EXPECT_TRUE(prompt_.told[0].text.startsWith(QStringLiteral("Хранилище паролей не выдало пароль вовремя")))
      << prompt_.told[0].text.toStdString();
  EXPECT_TRUE(prompt_.shown.empty()) << "told without waiting for an answer";
  EXPECT_TRUE(Logins().empty());

  test::RunningSecretService().Resume();
  ASSERT_TRUE(test::PumpUntil([&] { return !Logins().empty(); }, 30000));
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  EXPECT_EQ(prompt_.told.size(), 1u);
}

// A cold start with a locked keyring: the unlock prompt waits past the
// store's wait, the user is told once, and the user's unlock (here by the
// keyring's own password, the prompt then closed) logs in without a Connect.
TEST_F(LockedKeyring, AColdStartLogsInOnceTheUserUnlocksTheKeyringLate) {
  KeychainSecretStore store(QStringLiteral("lumero-test"), std::chrono::milliseconds(1500));
  ASSERT_EQ(test::WriteAnswer(store, PasswordKey(), QStringLiteral("real")), ISecretStore::Result::ok);
  test::FakePrompter& prompter = test::RunningSecretService().Prompter();
  prompter.SetAnswer(test::FakePrompter::Answer::none);
  ASSERT_TRUE(test::RunningSecretService().Lock());
  const int prompted = prompter.Prompts();
  auto window = Show(store);
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 30000));
  EXPECT_EQ(prompter.Prompts(), prompted + 1) << "the desktop asks to unlock the keyring";
  EXPECT_EQ(prompter.Open(), 1) << "and still waits";
  EXPECT_TRUE(prompt_.told[0].text.startsWith(QStringLiteral("Хранилище паролей не выдало пароль вовремя")));
  EXPECT_TRUE(Logins().empty());
  test::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(prompter.Prompts(), prompted + 1) << "nothing more asked of the keyring meanwhile";

  ASSERT_TRUE(test::RunningSecretService().Unlock());
  prompter.CancelWaiting();
  ASSERT_TRUE(test::PumpUntil([&] { return !Logins().empty(); }, 30000));
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(window->settingsDialog->ui.txtPassword->text(), QStringLiteral("real"));
}

// A start and an end with the password in the file, as the demo's, and no
// proxy: the keyring is locked (it holds a proxy password from earlier), and a
// desktop prompt at the end would outlive the program, so nothing asks the
// store; the password stays in the file for a save made while the user is
// there.
TEST_F(LockedKeyring, AStartAndAnEndWithThePasswordInTheFileBringUpNoPrompt) {
  WriteSettings("<txtLogin>client</txtLogin><txtPassword>cmVhbA==</txtPassword><chkAutoConnect>1</chkAutoConnect>");
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::WriteAnswer(store, SecretScopeOf(settingsPath_) + QStringLiteral("#txtProxyAuthPasswd"),
                              QStringLiteral("proxy")),
            ISecretStore::Result::ok);
  test::FakePrompter& prompter = test::RunningSecretService().Prompter();
  prompter.SetAnswer(test::FakePrompter::Answer::none);
  ASSERT_TRUE(test::RunningSecretService().Lock());
  const int prompted = prompter.Prompts();
  auto window = Show(store);
  ASSERT_TRUE(test::PumpUntil([&] { return !Logins().empty(); }, 30000));
  test::PumpUntil([] { return false; }, 1000);
  EXPECT_EQ(prompter.Prompts(), prompted) << "the start asked to unlock the keyring";
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  window.reset();
  test::PumpUntil([] { return false; }, 1000);
  EXPECT_EQ(prompter.Prompts(), prompted) << "the end asked to unlock the keyring";
  EXPECT_NE(test::FileBytes(settingsPath_).find("<txtPassword>cmVhbA==</txtPassword>"), std::string::npos);
}

// A settings path through a symbolic link (a dotfile manager's folder): the
// password an earlier version kept under that spelling is read and moved
// without the window waiting for the store, here a locked keyring whose
// unlock prompt nobody answers. The window's loop never stops for it.
TEST_F(LockedKeyring, APasswordKeptUnderAnotherSpellingOfThePathIsReadWithoutTheWindowWaiting) {
  ASSERT_EQ(::symlink(folder_.c_str(), (folder_ + "link").c_str()), 0);
  settingsPath_ = folder_ + "link/lumero.cfg";
  ASSERT_NE(SecretScopeOf(settingsPath_), QString::fromStdString(settingsPath_));
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::WriteAnswer(store, QString::fromStdString(settingsPath_) + QStringLiteral("#txtPassword"),
                              QStringLiteral("earlier")),
            ISecretStore::Result::ok);
  test::FakePrompter& prompter = test::RunningSecretService().Prompter();
  prompter.SetAnswer(test::FakePrompter::Answer::none);
  ASSERT_TRUE(test::RunningSecretService().Lock());
  const int prompted = prompter.Prompts();
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  sinceTick.start();
  ticks.start(20);

  auto window = Show(store);
  ASSERT_TRUE(test::PumpUntil([&] { return prompter.Prompts() > prompted; }, 30000))
      << "the desktop asked to unlock the keyring for the earlier spelling's password";
  test::PumpUntil([] { return false; }, 1000);
  EXPECT_EQ(prompter.Open(), 1) << "nobody answered it";
  EXPECT_LT(longestGap, 10000) << "the window's loop stopped for the store";
  EXPECT_TRUE(Logins().empty()) << "the login waits for the password";
}

// The keyring is locked and the user cancels the desktop's prompt to unlock
// it: the save is answered at once, the password goes into the file and is
// told once the file holds it.
TEST_F(LockedKeyring, ACancelledUnlockPromptFilesThePasswordAndTellsOnceItIsWritten) {
  WriteSettings("<txtLogin>client</txtLogin>");
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  test::FakePrompter& prompter = test::RunningSecretService().Prompter();
  prompter.SetAnswer(test::FakePrompter::Answer::cancel);
  auto window = Make(&store);
  ASSERT_TRUE(test::RunningSecretService().Lock());
  const int prompted = prompter.Prompts();
  std::string passwordWhenTold = "-";
  prompt_.onTell = [&](const test::RecordingPrompt::Shown&) {
    pugi::xml_document saved;
    saved.load_file(settingsPath_.c_str());
    passwordWhenTold = saved.child("SETTINGS").child_value("txtPassword");
  };
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
    settings.ui.txtPassword->setText(QStringLiteral("пароль"));
    settings.ui.cmdOk->click();
  });
  window->ui.actSettings->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 20000));
  EXPECT_GT(prompter.Prompts(), prompted) << "the desktop asked to unlock the keyring";
  EXPECT_EQ(passwordWhenTold, "7+Dw7uv8");
  EXPECT_TRUE(prompt_.shown.empty());
}

}  // namespace
}  // namespace lumero
