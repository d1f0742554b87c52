#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "file_bytes.h"
#include "logic/settings/password_settings.h"
#include "logic/settings/pugi_writer.h"
#include "logic/settings/secret_store.h"
#include "logic/settings/settings_file.h"
#include "logic/settings/settings_keeper.h"
#include "logic/settings/settings_path.h"
#include "logic/text/outside_text.h"
#include "secret_answers.h"
#include "test_seams.h"

namespace lumero {
namespace {

// The wait of the saves that wait for the secret store (the program's end).
constexpr std::chrono::milliseconds kStoreWait(2000);

struct ChunkCounter : pugi::xml_writer {
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    ++chunks;
  }
  std::string text;
  int chunks = 0;
};

// What a save writes: the declaration, then pugixml's text of the document
// with the settings' save options.
ChunkCounter Serialize(const pugi::xml_document& document) {
  ChunkCounter counter;
  counter.text = SettingsDeclaration();
  document.save(counter, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_auto);
  return counter;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

pugi::xml_document Document(int elements) {
  pugi::xml_document document;
  pugi::xml_node settings = document.append_child("SETTINGS");
  for (int i = 0; i < elements; ++i)
    settings.append_child(("lbMetatockDataDir_Item" + std::to_string(i)).c_str()).text().set("/data/folder");
  return document;
}

class SettingsFile : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return (dir_.path() + '/' + name).toStdString(); }
  QStringList FolderEntries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
  test::RecordingPrompt prompt_;
};

TEST_F(SettingsFile, MultiChunkDocumentIsStoredByteForByte) {
  const pugi::xml_document document = Document(2000);
  const ChunkCounter expected = Serialize(document);
  ASSERT_GT(expected.chunks, 1) << "the fixture must span several chunks";
  const std::string path = PathOf("lumero.cfg");
  EXPECT_TRUE(SaveSettingsDocument(document, path, prompt_));
  EXPECT_EQ(test::FileBytes(path), expected.text);
  EXPECT_TRUE(prompt_.told.empty());
  EXPECT_EQ(FolderEntries(), QStringList{"lumero.cfg"}) << "no temporary file is left";
}

TEST_F(SettingsFile, SecondSaveReplacesTheFirst) {
  const std::string path = PathOf("lumero.cfg");
  ASSERT_TRUE(SaveSettingsDocument(Document(500), path, prompt_));
  const pugi::xml_document small = Document(1);
  ASSERT_TRUE(SaveSettingsDocument(small, path, prompt_));
  EXPECT_EQ(test::FileBytes(path), Serialize(small).text);

  const pugi::xml_document empty;
  ASSERT_TRUE(SaveSettingsDocument(empty, path, prompt_));
  EXPECT_EQ(test::FileBytes(path), Serialize(empty).text);
  EXPECT_NE(test::FileBytes(path).find("<?xml"), std::string::npos);
}

TEST_F(SettingsFile, FileIsReadableByItsOwnerOnly) {
  const std::string path = PathOf("lumero.cfg");
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(SaveSettingsDocument(Document(1), path, prompt_));
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file whose owner took its write permission away is kept, with the
// writer's message; one the owner may write is replaced (0600 afterwards).
TEST_F(SettingsFile, AFileItsOwnerMadeReadOnlyIsKept) {
  const std::string path = PathOf("lumero.cfg");
  const std::string link = PathOf("link.cfg");
  ASSERT_EQ(::symlink("lumero.cfg", link.c_str()), 0);
  const std::pair<mode_t, bool> cases[] = {{0400, false}, {0444, false}, {0500, false}, {0000, false},
                                           {0600, true},  {0644, true},  {0200, true}};
  for (const auto& [mode, replaced] : cases) {
    for (const std::string& saved : {path, link}) {
      SCOPED_TRACE(std::to_string(mode) + " " + saved);
      WriteFile(path, "old");
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      prompt_.Clear();
      EXPECT_EQ(SaveSettingsDocument(Document(1), saved, prompt_), replaced);
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, replaced ? 0600u : mode);
      EXPECT_EQ(test::FileBytes(path) == "old", !replaced);
      EXPECT_EQ(prompt_.told.size(), replaced ? 0u : 1u);
      EXPECT_EQ(FolderEntries(), (QStringList{"link.cfg", "lumero.cfg"})) << "no temporary file is left";
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
  }
}

TEST_F(SettingsFile, MissingFolderIsReportedWithThePath) {
  const std::string path = PathOf("missing/lumero.cfg");
  EXPECT_FALSE(SaveSettingsDocument(Document(2000), path, prompt_));
  ASSERT_EQ(prompt_.told.size(), 1u) << "one message for one save";
  EXPECT_EQ(prompt_.told[0].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt_.told[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Не удалось открыть файл \n") + OutsideText(QString::fromStdString(path)) +
                                       QStringLiteral("\nв режиме записи для сохранениея настроек.\n"));
}

TEST_F(SettingsFile, ShortWriteLeavesTheOldFile) {
  const std::string path = PathOf("lumero.cfg");
  WriteFile(path, "<SETTINGS><txtLogin>kept</txtLogin></SETTINGS>");
  // A file size limit makes the write fail part-way, as a full disk would.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool saved = SaveSettingsDocument(Document(2000), path, prompt_);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(test::FileBytes(path), "<SETTINGS><txtLogin>kept</txtLogin></SETTINGS>");
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(FolderEntries(), QStringList{"lumero.cfg"}) << "the cut temporary file is removed";
}

TEST_F(SettingsFile, WriterThatIsNeverFinishedChangesNothing) {
  const std::string path = PathOf("lumero.cfg");
  WriteFile(path, "old");
  {
    CPugiWriter writer(path, prompt_);
    Document(10).save(writer);
  }
  EXPECT_EQ(test::FileBytes(path), "old");
  EXPECT_EQ(FolderEntries(), QStringList{"lumero.cfg"});
}

TEST(SettingsFilePath, ArgumentsWinOverTheConfigurationFolder) {
  EXPECT_EQ(SettingsFilePath({"lumero", "/tmp/my settings.cfg"}), "/tmp/my settings.cfg");
  EXPECT_EQ(SettingsFilePath({"lumero", "/tmp/my", "settings.cfg"}), "/tmp/my settings.cfg");
  EXPECT_EQ(SettingsFilePath({"lumero", "relative.xml"}), "relative.xml");

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  const std::string path = SettingsFilePath({"lumero"});
  if (old.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", old);
  EXPECT_EQ(path.rfind(home.path().toStdString(), 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 11), "/lumero.cfg");
  EXPECT_TRUE(QDir(QString::fromStdString(path.substr(0, path.size() - 11))).exists()) << "the folder is made";
}

// Warnings that Qt's log receives while the test runs.
class CapturedWarnings {
 public:
  CapturedWarnings() { previous_ = qInstallMessageHandler(&Capture); texts().clear(); }
  ~CapturedWarnings() { qInstallMessageHandler(previous_); }
  static QStringList& texts() {
    static QStringList captured;
    return captured;
  }

 private:
  static void Capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) texts().append(text);
  }
  QtMessageHandler previous_;
};

TEST(PasswordSettings, FallBackToBase64InTheFileAndWarnOnce) {
  test::MemorySecretStore store;
  store.available = false;
  for (ISecretStore* used : {static_cast<ISecretStore*>(&store), static_cast<ISecretStore*>(nullptr)}) {
    CapturedWarnings warnings;
    PasswordSettings passwords(used, QStringLiteral("scope"));
    pugi::xml_document document;
    SettingsNode settings(document.append_child("SETTINGS"));
    passwords.Store(settings, "txtPassword", QStringLiteral("пароль"));
    passwords.Store(settings, "txtProxyAuthPasswd", QString());
    passwords.StoreNow(settings, kStoreWait);
    EXPECT_EQ(settings.GetValue("txtPassword", "-"), "7+Dw7uv8");
    EXPECT_EQ(settings.GetValue("txtProxyAuthPasswd", "-"), "");
    EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QStringLiteral("пароль"));
    EXPECT_EQ(test::Loaded(passwords, settings, "txtProxyAuthPasswd"), QString());
    EXPECT_EQ(warnings.texts().size(), 1) << warnings.texts().join('\n').toStdString();
  }
}

TEST(PasswordSettings, OldBase64PasswordsMoveIntoTheStoreAtTheNextSaveOfAnyKind) {
  test::MemorySecretStore store;
  PasswordSettings passwords(&store, QStringLiteral("/home/u/lumero.cfg"));
  pugi::xml_document document;
  SettingsNode settings(document.append_child("SETTINGS"));
  settings.SetValue("txtPassword", "7+Dw7uv8");
  settings.SetValue("txtProxyAuthPasswd", "eA==");
  settings.SetValue("txtLogin", "bG9naW4=");  // base64 too, but no password

  // OK stores what the dialog loaded; a save gives it to the store, with
  // every password the file still holds, once the store answers.
  const QString loaded = test::Loaded(passwords, settings, "txtPassword");
  EXPECT_EQ(loaded, QStringLiteral("пароль"));
  passwords.Store(settings, "txtPassword", loaded);
  EXPECT_EQ(settings.GetValue("txtPassword", "-"), "7+Dw7uv8") << "until a save gives it to the store";
  store.available = false;
  passwords.StoreNow(settings, kStoreWait);
  EXPECT_EQ(settings.GetValue("txtPassword", "-"), "7+Dw7uv8");
  EXPECT_EQ(settings.GetValue("txtProxyAuthPasswd", "-"), "eA==");
  EXPECT_TRUE(store.secrets.isEmpty());
  store.available = true;
  passwords.StoreNow(settings, kStoreWait);
  EXPECT_EQ(settings.GetValue("txtPassword", "-"), "");
  EXPECT_EQ(settings.GetValue("txtProxyAuthPasswd", "-"), "");
  EXPECT_EQ(settings.GetValue("txtLogin", "-"), "bG9naW4=");
  EXPECT_EQ(store.secrets, (QMap<QString, QString>{{"/home/u/lumero.cfg#txtPassword", QStringLiteral("пароль")},
                                                   {"/home/u/lumero.cfg#txtProxyAuthPasswd", QStringLiteral("x")}}));
  EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QStringLiteral("пароль"));
  // What the store holds is not written again.
  const int writes = store.writes;
  passwords.Store(settings, "txtPassword", QStringLiteral("пароль"));
  passwords.StoreNow(settings, kStoreWait);
  EXPECT_EQ(store.writes, writes);
  EXPECT_EQ(settings.GetValue("txtPassword", "-"), "");

  // Another settings file keeps its own passwords.
  PasswordSettings other(&store, QStringLiteral("/other.cfg"));
  EXPECT_EQ(test::Loaded(other, settings, "txtPassword"), QString());
}

// A password the store did not give shows as an empty box. Storing that box
// must not replace what the store holds once it answers again (a locked
// keyring opened meanwhile), at any save; a password the user types is stored.
TEST(PasswordSettings, APasswordThatFailedToLoadIsNeverStoredUntilTheUserTypesOne) {
  for (const ISecretStore::Result failure : {ISecretStore::Result::unavailable, ISecretStore::Result::timed_out}) {
    SCOPED_TRACE(static_cast<int>(failure));
    const QMap<QString, QString> held{{"scope#txtPassword", QStringLiteral("real")},
                                      {"scope#txtProxyAuthPasswd", QStringLiteral("proxy")}};
    test::MemorySecretStore store;
    store.secrets = held;
    store.available = false;
    store.unanswered = failure;
    PasswordSettings passwords(&store, QStringLiteral("scope"));
    pugi::xml_document document;
    SettingsNode settings(document.append_child("SETTINGS"));
    EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QString());
    EXPECT_EQ(test::Loaded(passwords, settings, "txtProxyAuthPasswd"), QString());

    store.available = true;
    passwords.Store(settings, "txtPassword", QString());
    passwords.Store(settings, "txtProxyAuthPasswd", QString());
    passwords.StoreNow(settings, kStoreWait);
    EXPECT_EQ(store.secrets, held);
    EXPECT_EQ(settings.GetValue("txtPassword", ""), "");

    passwords.Store(settings, "txtProxyAuthPasswd", QStringLiteral("typed"));
    passwords.StoreNow(settings, kStoreWait);
    EXPECT_EQ(store.secrets.value("scope#txtProxyAuthPasswd"), QStringLiteral("typed"));
    // Once a load succeeds (the one owed an answer past the wait is gone with its context), an empty box is the
    // user's own.
    EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QStringLiteral("real"));
    passwords.Store(settings, "txtPassword", QString());
    passwords.StoreNow(settings, kStoreWait);
    EXPECT_EQ(store.secrets.value("scope#txtPassword", "-"), QString());
  }
}

TEST(PasswordSettings, AreKeptUnderTheFilesCanonicalPathAndOldEntriesMoveThere) {
  QTemporaryDir dir, other;
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QString canonical = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/lumero.cfg");
  std::ofstream("lumero.cfg") << "<SETTINGS/>";
  ASSERT_EQ(::symlink("lumero.cfg", "alias.cfg"), 0);
  pugi::xml_document document;
  const SettingsNode settings(document.append_child("SETTINGS"));

  // An earlier version kept the password under the path as it was typed.
  test::MemorySecretStore store;
  store.secrets[QStringLiteral("lumero.cfg#txtPassword")] = QStringLiteral("old");
  EXPECT_EQ(SecretScopeOf("lumero.cfg"), canonical);
  PasswordSettings typed = PasswordSettings::ForSettingsFile(&store, "lumero.cfg");
  EXPECT_EQ(test::Loaded(typed, settings, "txtPassword"), QStringLiteral("old"));
  EXPECT_EQ(store.secrets, (QMap<QString, QString>{{canonical + QStringLiteral("#txtPassword"), QStringLiteral("old")}}));

  // Every spelling of the file finds it; a file of the same name elsewhere does not.
  for (const std::string& spelling : {std::string("lumero.cfg"), std::string("./lumero.cfg"), std::string("alias.cfg"),
                                      dir.path().toStdString() + "//lumero.cfg", canonical.toStdString()}) {
    PasswordSettings passwords = PasswordSettings::ForSettingsFile(&store, spelling);
    EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QStringLiteral("old")) << spelling;
  }
  PasswordSettings elsewhere = PasswordSettings::ForSettingsFile(&store, other.path().toStdString() + "/lumero.cfg");
  EXPECT_EQ(test::Loaded(elsewhere, settings, "txtPassword"), QString());
  // The earlier spelling is asked for as the first key is: without waiting, answered from the loop.
  store.secrets = {{QStringLiteral("alias.cfg#txtPassword"), QStringLiteral("older")}};
  store.holdReads = true;
  PasswordSettings alias = PasswordSettings::ForSettingsFile(&store, "alias.cfg");
  QObject context;
  std::optional<QString> loaded;
  alias.LoadLater(settings, "txtPassword", &context, [&](const QString& password) { loaded = password; });
  store.AnswerHeldReads();
  EXPECT_FALSE(loaded) << "the earlier spelling was read while the caller waited";
  EXPECT_EQ(store.HeldReads(), 1u);
  EXPECT_EQ(alias.StateOf("txtPassword"), PasswordSettings::State::loading);
  store.AnswerHeldReads();
  EXPECT_EQ(loaded, QStringLiteral("older"));
  EXPECT_EQ(store.secrets, (QMap<QString, QString>{{canonical + QStringLiteral("#txtPassword"), QStringLiteral("older")}}));
  // A file not written yet is named by its folder's canonical path.
  EXPECT_EQ(SecretScopeOf("./new.cfg"), QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/new.cfg"));
  QDir::setCurrent(before);
}

// This test program has no D-Bus session (see its environment): the desktop's
// secret store does not answer, and passwords fall back to the file.
TEST(PasswordSettings, WithoutADesktopSessionTheFileKeepsThePassword) {
  KeychainSecretStore store(QStringLiteral("lumero-test"));
  ASSERT_EQ(test::ReadAnswer(store, QStringLiteral("k")).result, ISecretStore::Result::unavailable);

  CapturedWarnings warnings;
  PasswordSettings passwords(&store, QStringLiteral("scope"));
  pugi::xml_document document;
  SettingsNode settings(document.append_child("SETTINGS"));
  EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QString());
  passwords.Store(settings, "txtPassword", QStringLiteral("пароль"));
  passwords.Store(settings, "txtProxyAuthPasswd", QStringLiteral("x"));
  passwords.StoreNow(settings, kStoreWait);
  EXPECT_EQ(settings.GetValue("txtPassword", ""), "7+Dw7uv8");
  EXPECT_EQ(settings.GetValue("txtProxyAuthPasswd", ""), "eA==");
  EXPECT_EQ(test::Loaded(passwords, settings, "txtPassword"), QStringLiteral("пароль"));
  EXPECT_EQ(warnings.texts().size(), 1) << warnings.texts().join('\n').toStdString();
}

// Saves while the secret store holds its answers (a prompt on screen): each
// save returns at once; the file follows the store's answers, with what it
// did not take in base64 and the notice only once the file holds it; a save
// asked for meanwhile follows with the document as it is then, and the last
// one wins; the end's save leaves no older document to be written after it.
TEST(SettingsKeeper, SavesWaitForNothingFollowOneAnotherAndTheLastOneWins) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/lumero.cfg";
  std::ofstream(path) << "<?xml version=\"1.0\"?><SETTINGS><txtLogin>old</txtLogin></SETTINGS>";
  test::MemorySecretStore store;
  store.holdWrites = true;
  test::RecordingPrompt prompt;
  const auto stored = [&](const char* name) {
    pugi::xml_document saved;
    saved.load_file(path.c_str());
    return std::string(saved.child("SETTINGS").child_value(name));
  };
  std::string passwordWhenTold = "-";
  prompt.onTell = [&](const test::RecordingPrompt::Shown&) { passwordWhenTold = stored("txtPassword"); };
  SettingsKeeper keeper(path, &store, prompt);
  keeper.Open();
  SettingsNode settings(keeper.Root());
  const auto confirm = [&](const char* login, const QString& password) {
    settings.SetValue("txtLogin", login);
    keeper.Passwords().Store(settings, "txtPassword", password);
    keeper.Save();
  };

  confirm("first", QStringLiteral("пароль"));
  confirm("second", QStringLiteral("x"));
  confirm("third", QStringLiteral("y"));
  EXPECT_TRUE(keeper.Saving());
  EXPECT_EQ(store.HeldWrites(), 1u) << "one save at a time";
  EXPECT_EQ(stored("txtLogin"), "old") << "nothing is written before the store answers";

  store.AnswerHeldWrites(ISecretStore::Result::unavailable);  // the user cancelled the desktop's prompt
  EXPECT_EQ(stored("txtLogin"), "first");
  EXPECT_EQ(stored("txtPassword"), "7+Dw7uv8");
  ASSERT_EQ(prompt.told.size(), 1u);
  EXPECT_EQ(passwordWhenTold, "7+Dw7uv8") << "told once the file holds it";
  EXPECT_EQ(store.HeldWrites(), 1u) << "the saves asked for meanwhile follow as one";

  store.AnswerHeldWrites();
  EXPECT_FALSE(keeper.Saving());
  EXPECT_EQ(stored("txtLogin"), "third");
  EXPECT_EQ(stored("txtPassword"), "");
  EXPECT_EQ(store.secrets.value(SecretScopeOf(path) + QStringLiteral("#txtPassword")), QStringLiteral("y"));
  EXPECT_EQ(prompt.told.size(), 1u);

  // A save still waiting at the end writes nothing over the end's.
  confirm("fourth", QStringLiteral("z"));
  settings.SetValue("txtLogin", "last");
  EXPECT_TRUE(keeper.SaveAtEnd(std::chrono::milliseconds(2000)));
  EXPECT_EQ(stored("txtLogin"), "last");
  EXPECT_EQ(stored("txtPassword"), "eg==") << "the store did not answer the end in time";
  store.AnswerHeldWrites();
  EXPECT_EQ(stored("txtLogin"), "last");
  EXPECT_EQ(stored("txtPassword"), "eg==");
  EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
}  // namespace lumero
