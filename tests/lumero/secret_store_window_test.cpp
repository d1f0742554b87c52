// The main window against a real Secret Service whose keyring stops
// answering, as a locked one does while nobody answers its unlock prompt.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"
#include <pugixml.hpp>
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/password_settings.h"
#include "logic/secret_store.h"
#include "private_secret_service.h"
#include "pump_until.h"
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
  ~LockedKeyring() override { test::RunningSecretService().Resume(); }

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
  ASSERT_EQ(store.Write(PasswordKey(), QStringLiteral("real")), ISecretStore::Result::ok);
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

// The keyring never answers in the store's wait: the user is told and no
// login goes; unlocked later, the next Connect logs in with its password.
TEST_F(LockedKeyring, NoLoginGoesUntilTheKeyringGivesThePassword) {
  KeychainSecretStore store(QStringLiteral("lumero-test"), std::chrono::milliseconds(1500));
  ASSERT_EQ(store.Write(PasswordKey(), QStringLiteral("real")), ISecretStore::Result::ok);
  test::RunningSecretService().Pause();
  auto window = Show(store);
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 30000));
  EXPECT_TRUE(prompt_.told[0].text.startsWith(QStringLiteral("Хранилище паролей не выдало пароль")))
      << prompt_.told[0].text.toStdString();
  EXPECT_TRUE(prompt_.shown.empty()) << "told without waiting for an answer";
  EXPECT_TRUE(Logins().empty());

  test::RunningSecretService().Resume();
  QString probe;
  ASSERT_TRUE(test::PumpUntil(
      [&] { return store.Read(QStringLiteral("probe"), &probe) != ISecretStore::Result::unavailable; }, 30000))
      << "the keyring ends the call it held";
  window->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return !Logins().empty(); }, 30000));
  EXPECT_EQ(Logins(), (std::vector<std::string>{"SetPassword real"}));
  EXPECT_EQ(prompt_.told.size(), 1u);
}

// The keyring is locked and the user cancels the desktop's prompt to unlock
// it: the save is answered at once, the password goes into the file and is
// told once the file holds it. The keyring stays locked: this program's last test.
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
