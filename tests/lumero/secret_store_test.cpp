// Passwords against a real Secret Service: a private D-Bus session with an
// unlocked gnome-keyring, started by this program for itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <csignal>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "file_bytes.h"
#include "logic/ansi_text.h"
#include "logic/base64_text.h"
#include "logic/password_settings.h"
#include "logic/pugi_writer.h"
#include "logic/secret_store.h"
#include "private_secret_service.h"
#include "test_seams.h"

namespace lumero {
namespace {

class SecretServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "lumero_secret_store_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QCoreApplication>(argc, argv);
    service_ = std::make_unique<test::PrivateSecretService>();
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << "no secret store for the test: " << error;
    running_ = service_.get();
  }
  static test::PrivateSecretService& Service() { return *running_; }
  void TearDown() override {
    // The store's thread keeps the library's connection to the bus, which
    // ends the process with SIGTERM when its bus goes away (GLib's
    // exit-on-close, as at the end of a desktop session); the tests are over.
    std::signal(SIGTERM, SIG_IGN);
    running_ = nullptr;
    service_.reset();
    application_.reset();
  }

 private:
  std::unique_ptr<QCoreApplication> application_;
  std::unique_ptr<test::PrivateSecretService> service_;
  static inline test::PrivateSecretService* running_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

TEST(KeychainSecretStore, WritesReadsAndReportsMissingKeys) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  QString secret = QStringLiteral("untouched");
  EXPECT_EQ(store.Read(QStringLiteral("never written"), &secret), ISecretStore::Result::not_found);
  EXPECT_EQ(secret, QStringLiteral("untouched"));
  ASSERT_EQ(store.Write(QStringLiteral("k"), QStringLiteral("секрет 1")), ISecretStore::Result::ok);
  ASSERT_EQ(store.Write(QStringLiteral("k"), QStringLiteral("секрет 2")), ISecretStore::Result::ok);
  EXPECT_EQ(store.Read(QStringLiteral("k"), &secret), ISecretStore::Result::ok);
  EXPECT_EQ(secret, QStringLiteral("секрет 2"));
}

TEST(KeychainSecretStore, RemovesAndRunsNoneOfTheCallersEventsWhileItWaits) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  int ran = 0;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
  QTimer::singleShot(0, [&] { ++ran; });
  QString secret;
  EXPECT_EQ(store.Write(QStringLiteral("gone"), QStringLiteral("x")), ISecretStore::Result::ok);
  EXPECT_EQ(store.Read(QStringLiteral("gone"), &secret), ISecretStore::Result::ok);
  EXPECT_EQ(store.Remove(QStringLiteral("gone")), ISecretStore::Result::ok);
  EXPECT_EQ(store.Read(QStringLiteral("gone"), &secret), ISecretStore::Result::not_found);
  EXPECT_EQ(ran, 0) << "a call let the caller's events run";
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 2);
}

// A keyring that stops answering, as a locked one does while nobody answers
// its unlock prompt: the call that waited in vain says so, and every later
// call returns at once without asking, so nothing of it lands once the
// keyring answers again.
TEST(KeychainSecretStore, AfterACallTimesOutNoCallWaitsOrReachesTheStoreAgain) {
  KeychainSecretStore answering(QStringLiteral("lumero-test"));
  ASSERT_EQ(answering.Write(QStringLiteral("kept"), QStringLiteral("real")), ISecretStore::Result::ok);
  const std::chrono::milliseconds wait(300);
  KeychainSecretStore store(QStringLiteral("lumero-test"), wait);
  QString secret;
  SecretServiceEnvironment::Service().Pause();
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(store.Read(QStringLiteral("kept"), &secret), ISecretStore::Result::timed_out);
  EXPECT_GE(waited.elapsed(), wait.count());
  waited.restart();
  EXPECT_EQ(store.Write(QStringLiteral("kept"), QString()), ISecretStore::Result::unavailable);
  EXPECT_EQ(store.Remove(QStringLiteral("kept")), ISecretStore::Result::unavailable);
  EXPECT_EQ(store.Read(QStringLiteral("kept"), &secret), ISecretStore::Result::unavailable);
  EXPECT_LT(waited.elapsed(), wait.count()) << "a later call waited for the store";
  SecretServiceEnvironment::Service().Resume();

  // Answered after the call that timed out, which the keyring ends once it goes on.
  EXPECT_EQ(answering.Read(QStringLiteral("kept"), &secret), ISecretStore::Result::ok);
  EXPECT_EQ(secret, QStringLiteral("real"));
  EXPECT_EQ(store.Read(QStringLiteral("kept"), &secret), ISecretStore::Result::unavailable) << "for the rest of the run";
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
  EXPECT_EQ(passwords.Load(settings, "txtPassword"), password);
  EXPECT_EQ(settings.GetValue("txtLogin", ""), "client");
}

TEST_F(SettingsWithSecretStore, OldBase64PasswordMovesOutOfTheFile) {
  std::ofstream(path_, std::ios::binary)
      << "<?xml version=\"1.0\"?><SETTINGS><txtProxyAuthPasswd>7+Dw7uv8</txtProxyAuthPasswd></SETTINGS>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(path_.c_str()));
  SettingsNode settings(document.child("SETTINGS"));
  PasswordSettings passwords(&store_, QString::fromStdString(path_));
  const QString loaded = passwords.Load(settings, "txtProxyAuthPasswd");
  EXPECT_EQ(loaded, QStringLiteral("пароль"));

  passwords.Store(settings, "txtProxyAuthPasswd", loaded);
  const std::string file = Save(document);
  EXPECT_EQ(file.find("7+Dw7uv8"), std::string::npos) << file;

  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_file(path_.c_str()));
  EXPECT_EQ(PasswordSettings(&store_, QString::fromStdString(path_)).Load(SettingsNode(reread.child("SETTINGS")),
                                                                         "txtProxyAuthPasswd"),
            QStringLiteral("пароль"));
}

}  // namespace
}  // namespace lumero
