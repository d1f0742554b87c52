// Passwords against a real Secret Service: a private D-Bus session with an
// unlocked gnome-keyring, started by this program for itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <chrono>
#include <QTimer>
#include <fstream>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "logic/text/ansi_text.h"
#include "logic/text/base64_text.h"
#include "logic/settings/password_settings.h"
#include "logic/settings/pugi_writer.h"
#include "logic/settings/secret_store.h"
#include "private_secret_service.h"
#include "pump_until.h"
#include "secret_answers.h"
#include "test_seams.h"

namespace lumero {
namespace {

TEST(KeychainSecretStore, WritesReadsRemovesAndReportsMissingKeys) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  const test::StoreAnswer missing = test::ReadAnswer(store, QStringLiteral("never written"));
  EXPECT_EQ(missing.result, ISecretStore::Result::not_found);
  EXPECT_EQ(missing.secret, QString());
  ASSERT_EQ(test::WriteAnswer(store, QStringLiteral("k"), QStringLiteral("секрет 1")), ISecretStore::Result::ok);
  ASSERT_EQ(test::WriteAnswer(store, QStringLiteral("k"), QStringLiteral("секрет 2")), ISecretStore::Result::ok);
  const test::StoreAnswer read = test::ReadAnswer(store, QStringLiteral("k"));
  EXPECT_EQ(read.result, ISecretStore::Result::ok);
  EXPECT_EQ(read.secret, QStringLiteral("секрет 2"));
  EXPECT_EQ(test::RemoveAnswer(store, QStringLiteral("k")), ISecretStore::Result::ok);
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("k")).result, ISecretStore::Result::not_found);
}

TEST(KeychainSecretStore, AWriteThatWaitsRunsNoneOfTheCallersEvents) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  int ran = 0;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
  QTimer::singleShot(0, [&] { ++ran; });
  EXPECT_EQ(store.WriteNow(QStringLiteral("now"), QStringLiteral("x"), std::chrono::seconds(30)),
            ISecretStore::Result::ok);
  EXPECT_EQ(ran, 0) << "a call let the caller's events run";
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("now")).secret, QStringLiteral("x"));
}

// A keyring that stops answering, as a locked one does while nobody answers
// its unlock prompt: the call that waited in vain says so; while it stays
// unanswered every later call is answered at once without asking, so nothing
// of them lands once the keyring answers again; once it is answered, the
// store is asked again.
TEST(KeychainSecretStore, WhileACallThatTimedOutStaysUnansweredNoCallWaitsAndThenTheStoreIsAskedAgain) {
  KeychainSecretStore answering(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::WriteAnswer(answering, QStringLiteral("kept"), QStringLiteral("real")), ISecretStore::Result::ok);
  const std::chrono::milliseconds wait(300);
  KeychainSecretStore store(QStringLiteral("lumero-test"), wait);
  test::RunningSecretService().Pause();
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("kept")).result, ISecretStore::Result::timed_out);
  EXPECT_GE(waited.elapsed(), wait.count());
  std::vector<std::optional<ISecretStore::Result>> later(3);
  QObject context;
  const auto note = [&](std::size_t i) {
    return [&later, i](ISecretStore::Result result, const QString&) { later[i] = result; };
  };
  store.ReadLater(QStringLiteral("kept"), &context, note(0));
  store.WriteLater(QStringLiteral("kept"), QString(), &context, note(1));
  store.RemoveLater(QStringLiteral("kept"), &context, note(2));
  for (const std::optional<ISecretStore::Result>& result : later)
    EXPECT_EQ(result, ISecretStore::Result::unavailable) << "answered at once";
  EXPECT_EQ(store.WriteNow(QStringLiteral("kept"), QString(), std::chrono::seconds(30)),
            ISecretStore::Result::unavailable);
  test::RunningSecretService().Resume();

  // The keyring ends the call that timed out once it goes on; then the store answers again.
  ASSERT_TRUE(
      test::PumpUntil([&] { return test::ReadAnswer(store, QStringLiteral("kept")).result == ISecretStore::Result::ok; }));
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("kept")).secret, QStringLiteral("real"))
      << "no call made meanwhile reached the store";
  EXPECT_EQ(test::WriteAnswer(store, QStringLiteral("kept"), QStringLiteral("again")), ISecretStore::Result::ok);
  EXPECT_EQ(test::ReadAnswer(answering, QStringLiteral("kept")).secret, QStringLiteral("again"));
}

// A read that does not wait: the caller's loop runs meanwhile, the answer
// comes from it, a store that does not answer in time gives timed_out and
// then, once it answers at last, its answer; a write past its wait is
// answered once only; a caller gone meanwhile hears nothing.
TEST(KeychainSecretStore, AReadThatDoesNotWaitIsAnsweredFromTheCallersLoop) {
  const std::chrono::milliseconds wait(1500);
  KeychainSecretStore store(QStringLiteral("lumero-test"), wait);
  ASSERT_EQ(test::WriteAnswer(store, QStringLiteral("later"), QStringLiteral("секрет")), ISecretStore::Result::ok);
  struct Answer {
    std::optional<ISecretStore::Result> result;
    QString secret;
    int answers = 0;
  };
  const auto readLater = [&](QObject* context, Answer& answer) {
    store.ReadLater(QStringLiteral("later"), context, [&answer](ISecretStore::Result result, const QString& secret) {
      answer.result = result;
      answer.secret = secret;
      ++answer.answers;
    });
  };

  QObject context;
  Answer answer;
  readLater(&context, answer);
  EXPECT_FALSE(answer.result) << "not inside the call";
  ASSERT_TRUE(test::PumpUntil([&] { return answer.result.has_value(); }, 20000));
  EXPECT_EQ(answer.result, ISecretStore::Result::ok);
  EXPECT_EQ(answer.secret, QStringLiteral("секрет"));

  test::RunningSecretService().Pause();
  Answer unanswered, gone;
  readLater(&context, unanswered);
  {
    QObject leaves;
    readLater(&leaves, gone);
  }
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(50);
  QElapsedTimer waited;
  waited.start();
  ASSERT_TRUE(test::PumpUntil([&] { return unanswered.result.has_value(); }, 20000));
  EXPECT_GE(waited.elapsed(), wait.count() - 100);
  EXPECT_EQ(unanswered.result, ISecretStore::Result::timed_out);
  EXPECT_GT(ticks, 5) << "the caller's loop ran while the store did not answer";
  test::RunningSecretService().Resume();
  ASSERT_TRUE(test::PumpUntil([&] { return unanswered.answers == 2; }, 20000)) << "the answer at last";
  EXPECT_EQ(unanswered.result, ISecretStore::Result::ok);
  EXPECT_EQ(unanswered.secret, QStringLiteral("секрет"));
  EXPECT_FALSE(gone.result);

  test::RunningSecretService().Pause();
  int writeAnswers = 0;
  store.WriteLater(QStringLiteral("later"), QStringLiteral("секрет"), &context,
                   [&](ISecretStore::Result, const QString&) { ++writeAnswers; });
  ASSERT_TRUE(test::PumpUntil([&] { return writeAnswers == 1; }, 20000));
  test::RunningSecretService().Resume();
  ASSERT_TRUE(test::PumpUntil(
      [&] { return test::ReadAnswer(store, QStringLiteral("later")).result == ISecretStore::Result::ok; }));
  EXPECT_EQ(writeAnswers, 1);
}

// A locked keyring: a password it holds whose unlock prompt the user
// cancels is refused (the library says "not found"), one it does not hold
// is not found without a prompt, and one read while the keyring is unlocked
// otherwise (its prompt then dismissed) is given.
TEST(KeychainSecretStore, ALockedKeyringRefusesACancelledReadAndGivesOneUnlockedOtherwise) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::WriteAnswer(store, QStringLiteral("locked"), QStringLiteral("v")), ISecretStore::Result::ok);
  test::FakePrompter& prompter = test::RunningSecretService().Prompter();
  // The next test finds the keyring unlocked, and no prompt on screen.
  const auto restore = qScopeGuard([&] {
    prompter.CancelWaiting();
    prompter.SetAnswer(test::FakePrompter::Answer::cancel);
    EXPECT_TRUE(test::RunningSecretService().Unlock());
  });
  prompter.SetAnswer(test::FakePrompter::Answer::cancel);
  ASSERT_TRUE(test::RunningSecretService().Lock());
  const int prompted = prompter.Prompts();
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("locked")).result, ISecretStore::Result::unavailable);
  EXPECT_EQ(prompter.Prompts(), prompted + 1);
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("never written")).result, ISecretStore::Result::not_found);
  EXPECT_EQ(prompter.Prompts(), prompted + 1) << "nothing to unlock for";

  prompter.SetAnswer(test::FakePrompter::Answer::none);
  QObject context;
  std::optional<test::StoreAnswer> answer;
  store.ReadLater(QStringLiteral("locked"), &context, [&](ISecretStore::Result result, const QString& secret) {
    answer = test::StoreAnswer{result, secret};
  });
  ASSERT_TRUE(test::PumpUntil([&] { return prompter.Open() == 1; }, 20000));
  ASSERT_TRUE(test::RunningSecretService().Unlock());
  prompter.CancelWaiting();
  ASSERT_TRUE(test::PumpUntil([&] { return answer.has_value(); }, 20000));
  EXPECT_EQ(answer->result, ISecretStore::Result::ok);
  EXPECT_EQ(answer->secret, QStringLiteral("v"));
}

// The program's end, or a desktop session's save: a store that does not
// answer holds the write up for a moment only. A session end the user
// cancels leaves the store's own wait to every later call.
TEST(KeychainSecretStore, AWriteThatWaitsEndsAtItsOwnLimitAndLaterCallsWaitAsLongAsBefore) {
  const std::chrono::seconds wait(6);
  KeychainSecretStore store(QStringLiteral("lumero-test"), wait);
  test::RunningSecretService().Pause();
  QElapsedTimer waited;
  waited.start();
  EXPECT_NE(store.WriteNow(QStringLiteral("end"), QStringLiteral("x"), std::chrono::milliseconds(300)),
            ISecretStore::Result::ok);
  EXPECT_LT(waited.elapsed(), 5000);
  test::RunningSecretService().Resume();
  ASSERT_TRUE(test::PumpUntil(
      [&] { return test::ReadAnswer(store, QStringLiteral("end")).result != ISecretStore::Result::unavailable; }));

  test::RunningSecretService().Pause();
  waited.restart();
  EXPECT_EQ(test::ReadAnswer(store, QStringLiteral("end")).result, ISecretStore::Result::timed_out);
  EXPECT_GE(waited.elapsed(), std::chrono::milliseconds(wait).count() - 100);
  test::RunningSecretService().Resume();
}

class SettingsWithSecretStore : public ::testing::Test {
 protected:
  std::string Save(const pugi::xml_document& document) {
    EXPECT_TRUE(SaveSettingsDocument(document, path_, prompt_));
    return test::FileBytes(path_);
  }

  QTemporaryDir dir_;
  std::string path_ = (dir_.path() + "/lumero.cfg").toStdString();
  KeychainSecretStore store_{QStringLiteral("lumero-test")};
  test::RecordingPrompt prompt_;
};

TEST_F(SettingsWithSecretStore, PasswordRoundTripsAndLeavesNoTraceInTheFile) {
  const QString password = QStringLiteral("пароль-42");
  {
    PasswordSettings passwords(&store_, QString::fromStdString(path_));
    pugi::xml_document document;
    SettingsNode settings(document.append_child("SETTINGS"));
    settings.SetValue("txtLogin", "client");
    passwords.Store(settings, "txtPassword", password);
    passwords.StoreNow(settings, std::chrono::seconds(30));
    const std::string file = Save(document);
    EXPECT_NE(file.find("<txtPassword"), std::string::npos);
    for (const std::string& trace : {password.toStdString(), QStringToAnsi(password),
                                     Base64EncodeString(QStringToAnsi(password)), std::string("42")})
      EXPECT_EQ(file.find(trace), std::string::npos) << trace;
  }
  PasswordSettings passwords(&store_, QString::fromStdString(path_));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(path_.c_str()));
  const SettingsNode settings(document.child("SETTINGS"));
  EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), password);
  EXPECT_EQ(settings.GetValue("txtLogin", ""), "client");
}

TEST_F(SettingsWithSecretStore, OldBase64PasswordMovesOutOfTheFile) {
  std::ofstream(path_, std::ios::binary)
      << "<?xml version=\"1.0\"?><SETTINGS><txtProxyAuthPasswd>7+Dw7uv8</txtProxyAuthPasswd></SETTINGS>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(path_.c_str()));
  SettingsNode settings(document.child("SETTINGS"));
  PasswordSettings passwords(&store_, QString::fromStdString(path_));
  const QString loaded = test::Loaded(passwords, settings, "txtProxyAuthPasswd");
  EXPECT_EQ(loaded, QStringLiteral("пароль"));

  passwords.Store(settings, "txtProxyAuthPasswd", loaded);
  passwords.StoreNow(settings, std::chrono::seconds(30));
  const std::string file = Save(document);
  EXPECT_EQ(file.find("7+Dw7uv8"), std::string::npos) << file;

  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_file(path_.c_str()));
  PasswordSettings again(&store_, QString::fromStdString(path_));
  EXPECT_EQ(test::Loaded(again, SettingsNode(reread.child("SETTINGS")), "txtProxyAuthPasswd"), QStringLiteral("пароль"));
}

}  // namespace
}  // namespace lumero
