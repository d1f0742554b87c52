// The main window against a real Secret Service that has no keyring yet: the
// first save asks the user to create one, in a prompt the user cancels or
// nobody answers. The window never waits for it; the password goes into the
// file, told once after the file holds it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "file_bytes.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/text/base64_text.h"
#include "logic/settings/secret_store.h"
#include "private_secret_service.h"
#include "pump_until.h"
#include "window_seams.h"

namespace lumero {
namespace {

class KeyringPrompt : public ::testing::Test, protected test::FakeWindowWorld {
 protected:
  KeyringPrompt() {
    WriteSettings("<txtLogin></txtLogin>");
    ticks_.setInterval(20);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { ++ticked_; });
    ticks_.start();
    // What the file holds when the notice comes.
    prompt_.onTell = [this](const test::RecordingPrompt::Shown&) { fileWhenTold_ = Stored("txtPassword"); };
  }
  ~KeyringPrompt() override {
    Prompter().CancelWaiting();
    Prompter().SetAnswer(test::FakePrompter::Answer::cancel);
  }

  test::FakePrompter& Prompter() { return test::RunningSecretService().Prompter(); }
  std::string Stored(const char* name) const {
    pugi::xml_document saved;
    saved.load_file(settingsPath_.c_str());
    return saved.child("SETTINGS").child_value(name);
  }
  // Confirms a login and password in the settings dialog; returns how long OK held the window.
  qint64 Confirm(TfrmMain& window, const QString& login, const QString& password) {
    QElapsedTimer held;
    test::WhenShown<TfrmSettings>([&held, login, password](TfrmSettings& settings) {
      settings.ui.txtLogin->setText(login);
      settings.ui.txtPassword->setText(password);
      held.start();
      settings.ui.cmdOk->click();
    });
    window.ui.actSettings->trigger();
    return held.elapsed();
  }

  QTimer ticks_;  // the GUI thread's loop runs while it ticks
  int ticked_ = 0;
  std::string fileWhenTold_ = "-";
};

// The user cancels the desktop's prompt: an answer like a refusal, at once.
TEST_F(KeyringPrompt, ACancelledPromptFilesThePasswordAndTellsOnceItIsWritten) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  auto window = Make(&store);
  window->show();
  const int prompted = Prompter().Prompts();
  // Far less than the 30 s the store may take: OK never waits for it.
  EXPECT_LT(Confirm(*window, QStringLiteral("client"), QStringLiteral("пароль")), 10000);
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 20000));
  EXPECT_EQ(Prompter().Prompts(), prompted + 1) << "the desktop asked to create a keyring";
  EXPECT_EQ(fileWhenTold_, "7+Dw7uv8") << "told only once the file holds it";
  EXPECT_EQ(Stored("txtLogin"), "client");
  EXPECT_TRUE(prompt_.told[0].text.contains(QStringLiteral("пароль записан в файл настроек")));

  // The next OK asks the store again; nothing more is told.
  Confirm(*window, QStringLiteral("client"), QStringLiteral("x"));
  ASSERT_TRUE(test::PumpUntil([&] { return Stored("txtPassword") == Base64EncodeString("x"); }, 20000));
  EXPECT_EQ(Prompter().Prompts(), prompted + 2);
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.shown.empty());
}

// Nobody answers the prompt: the window, its loop and timers go on; once the
// store's wait is over the password is filed and told, a later save waits
// for nothing, and the end holds up a moment only.
TEST_F(KeyringPrompt, APromptNobodyAnswersHoldsUpNeitherTheWindowNorTheEnd) {
  const std::chrono::milliseconds wait(1500);
  KeychainSecretStore store(QStringLiteral("lumero-test"), wait);
  Prompter().SetAnswer(test::FakePrompter::Answer::none);
  auto window = Make(&store);
  window->show();
  const int prompted = Prompter().Prompts();
  QElapsedTimer since;
  since.start();
  EXPECT_LT(Confirm(*window, QStringLiteral("client"), QStringLiteral("пароль")), wait.count());
  ASSERT_TRUE(test::PumpUntil([&] { return Prompter().Prompts() > prompted; }, 20000));
  const int ticksBefore = ticked_;
  test::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(prompt_.told.empty()) << "nothing is told while the store may still take it";
  EXPECT_GT(ticked_, ticksBefore + 5) << "the loop ran while the prompt waited";
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }, 20000));
  EXPECT_GE(since.elapsed(), wait.count() - 100);
  EXPECT_EQ(fileWhenTold_, "7+Dw7uv8");

  // The store is not asked again while its call waits: the next save is written at once.
  Confirm(*window, QStringLiteral("other"), QStringLiteral("x"));
  ASSERT_TRUE(test::PumpUntil([&] { return Stored("txtLogin") == "other"; }, 1000));
  EXPECT_EQ(Stored("txtPassword"), Base64EncodeString("x"));
  EXPECT_EQ(Prompter().Prompts(), prompted + 1);

  QElapsedTimer end;
  end.start();
  window.reset();
  EXPECT_LT(end.elapsed(), 10000);
  EXPECT_EQ(Stored("txtPassword"), Base64EncodeString("x"));
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.shown.empty());
}

}  // namespace
}  // namespace lumero
