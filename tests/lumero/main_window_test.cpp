// The main window on the offscreen platform with fake libraries: binding,
// creation steps, the exit question, the order of the end, Pardex, the tray
// and the connection's texts on the window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "file_bytes.h"
#include "forms/cell_balloon.h"
#include "forms/data_file_forms.h"
#include "killed_save.h"
#include "forms/desktop_prompt.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "forms/small_forms.h"
#include "history_view.h"
#include "logic/text/ansi_text.h"
#include "logic/text/log_line.h"
#include "logic/text/outside_text.h"
#include "logic/connection/server_list.h"
#include "logic/settings/password_settings.h"
#include "pump_until.h"
#include "test_seams.h"
#include "tooltip_shown.h"
#include "window_seams.h"

namespace lumero {
namespace {

// Fixture for the main window with fakes: a temporary folder with a "bin" subfolder for program
// files, a settings file beside that subfolder, a feeder that records into a shared journal, and a
// loader holding both libraries' exports. Prompts, shell, processes and secrets come from
// WindowSeams.
class MainWindow : public ::testing::Test, protected test::WindowSeams {
 protected:
  MainWindow() {
    // folder_ ends in "/" so that file names are appended straight on, as in folder_ +
    // "servers.xml".
    folder_ = QDir(dir_.path()).filePath(QStringLiteral("bin")).toStdString() + "/";
    QDir().mkpath(QString::fromStdString(folder_));
    settingsPath_ = dir_.filePath(QStringLiteral("lumero.cfg")).toStdString();
    FakeLibraries()->feeder = &feeder_;
    loader_.AddBoth();
  }
  // Clears the process-wide pointer so no fake export reaches this fixture's objects once they are
  // gone.
  ~MainWindow() override { test::FakeLibraries::Current() = nullptr; }

  // One FakeLibraries object for the whole process, a function-local static; SetUp resets it for
  // each test instead of making a new one.
  static test::FakeLibraries* FakeLibraries() {
    static test::FakeLibraries libraries;
    return &libraries;
  }

  void SetUp() override {
    *FakeLibraries() = {};
    FakeLibraries()->feeder = &feeder_;
    // Current() must be set before Make, because the fake factories and FakeMSGetLastError
    // dereference it.
    test::FakeLibraries::Current() = FakeLibraries();
  }

  // The body is raw XML placed between the SETTINGS tags, so a test can write damaged or unknown
  // elements too.
  void WriteSettings(const std::string& body) {
    std::ofstream(settingsPath_) << "<?xml version=\"1.0\"?>\n<SETTINGS>" << body << "</SETTINGS>\n";
  }
  void WriteServers(const std::string& body) { std::ofstream(folder_ + "servers.xml") << "<list>" << body << "</list>"; }

  // FormCreate runs the creation steps, which may already show prompts and close the window before
  // Make returns.
  std::unique_ptr<TfrmMain> Make() {
    MainWindowServices services = Services(loader_, settingsPath_, folder_);
    auto window = std::make_unique<TfrmMain>(services);
    window->FormCreate();
    return window;
  }

  test::RecordingGelvo& Gelvo() { return FakeLibraries()->gelvo; }

  QTemporaryDir dir_;
  std::string folder_, settingsPath_;
  test::Journal journal_;
  test::RecordingFeeder feeder_{journal_, settingsPath_};
  test::FakeLoader loader_;
};

// Without Gelvo, creation stops after the first load. The error and the exit question are the only
// texts, Yes closes the window, and the history table has no model yet.
TEST_F(MainWindow, AMissingGelvoStopsTheCreationWithItsMessageAndTheExitQuestion) {
  // Erasing the entry makes FakeLoader::Load return null for that file name.
  loader_.libraries.erase(kGelvoLibrary);
  // Yes is the answer to the exit question that follows the error message.
  prompt_.answers = {IPrompt::Yes};
  auto window = Make();
  EXPECT_EQ(Texts(), (std::vector<QString>{QStringLiteral("Cannot found file 'libGelvo.so' not found!"),
                                           QStringLiteral("Do you really want to exit?")}));
  EXPECT_EQ(prompt_.told[0].title, QStringLiteral("Error"));
  EXPECT_TRUE(window->closed);
  EXPECT_EQ(loader_.loads, (std::vector<std::string>{kGelvoLibrary})) << "nothing after Gelvo's binding runs";
  EXPECT_EQ(window->ui.tableHistory->model(), nullptr) << "no columns before the libraries are bound";
}

TEST_F(MainWindow, GelvoWithoutItsFactoryIsReportedAndAnsweringNoKeepsTheWindowWithoutBroker) {
  // The library loads but exports nothing, so the NewIGelvo lookup finds no symbol.
  loader_.libraries[kGelvoLibrary].clear();
  WriteServers("<s>http://a</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  prompt_.answers = {IPrompt::No};
  auto window = Make();
  EXPECT_EQ(Texts().front(), QStringLiteral("Cannot load function 'NewIGelvo' in file 'libGelvo.so'!"));
  EXPECT_FALSE(window->closed);
  EXPECT_EQ(window->gelvo, nullptr);
  // Connect with no Gelvo object makes no call to the fake and leaves the state text
  // "Disconnected.".
  window->connection()->Connect();
  EXPECT_TRUE(Gelvo().calls.empty());
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Disconnected."));
  // What needs the broker is off: it could do nothing.
  EXPECT_FALSE(window->ui.actConnect->isEnabled());
  EXPECT_FALSE(window->ui.actUpdateHistory->isEnabled());
  EXPECT_TRUE(window->ui.actSearch->isEnabled()) << "the search asks the broker's web side, not the library";
}

// Three ways a real FolderLibraryLoader fails: an empty file, a file that is no library, and no
// file at all. The message's second line names the path and carries the loader's own reason.
TEST_F(MainWindow, ALibraryFileThatIsThereButDoesNotLoadIsReportedWithTheLoadersReason) {
  const struct {
    const char* gelvo;  // the file's bytes; null: no file
    const char* reason;
  } cases[] = {
      {"", "file too short"},
      {"not a library at all, but long enough to be read as a header of one", "invalid ELF header"},
      {nullptr, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    QTemporaryDir folder;
    const std::string library = folder.path().toStdString() + "/" + kGelvoLibrary;
    // A null entry writes no file; an empty string still creates the file, empty.
    if (c.gelvo != nullptr) std::ofstream(library, std::ios::binary) << c.gelvo;
    FolderLibraryLoader loader(folder.path().toStdString() + "/");
    prompt_.Clear();
    prompt_.answers = {IPrompt::No};
    auto window = std::make_unique<TfrmMain>(Services(loader, settingsPath_, folder_));
    window->FormCreate();
    ASSERT_EQ(Texts().size(), 2u);
    const QStringList lines = Texts().front().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Cannot found file 'libGelvo.so' not found!"));
    // U+2068 is Unicode's first-strong isolate mark; the full library path follows it directly.
    EXPECT_TRUE(lines[1].startsWith(QChar(0x2068) + QString::fromStdString(library))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QLatin1String(c.reason))) << lines[1].toStdString();
    // Kept after No: the actions that need the library are off and stay off.
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(window->ui.actConnect->isEnabled());
    EXPECT_FALSE(window->ui.actUpdateHistory->isEnabled());
    const QAction* trayUpdate = window->ppmTray->findChild<QAction*>(QStringLiteral("treyMenuUpdateHistory"));
    ASSERT_NE(trayUpdate, nullptr);
    EXPECT_FALSE(trayUpdate->isEnabled()) << "nor in the tray's menu";
    // A Disconnect must not turn Connect back on while there is no library.
    window->connection()->Disconnect();
    EXPECT_FALSE(window->ui.actConnect->isEnabled());
  }
}

// Without Quillon the exit question still comes. Answered No, the window stays with Gelvo bound
// and both table models built, with 11 history and 6 data columns.
TEST_F(MainWindow, AMissingQuillonIsReportedAndTheRestGoesOnWithOnlineExportDisabled) {
  loader_.libraries.erase(kQuillonLibrary);
  prompt_.answers = {IPrompt::No};
  auto window = Make();
  EXPECT_EQ(Texts(), (std::vector<QString>{QStringLiteral("Cannot found file 'libQuillon.so' not found!"),
                                           QStringLiteral("Do you really want to exit?")}));
  EXPECT_FALSE(window->closed);
  EXPECT_NE(window->gelvo, nullptr);
  EXPECT_FALSE(window->ui.mnuOnlineExport->isEnabled());
  EXPECT_FALSE(window->ui.actUpdateHistory->isEnabled()) << "no data folders can be read";
  EXPECT_TRUE(window->ui.actConnect->isEnabled());
  EXPECT_EQ(window->ui.tableHistory->model()->columnCount(), 11);
  EXPECT_EQ(window->ui.tableData->model()->columnCount(), 6);
}

// A missing NewDBCFeeder is not reported, and the group factory still runs once; only online
// export is off.
TEST_F(MainWindow, QuillonWithoutTheFeederFactoryDisablesOnlyOnlineExport) {
  loader_.libraries[kQuillonLibrary].erase("NewDBCFeeder");
  WriteSettings("<chkOnlineDataExport>1</chkOnlineDataExport>");
  auto window = Make();
  EXPECT_TRUE(prompt_.shown.empty());
  EXPECT_EQ(window->feeder, nullptr);
  EXPECT_EQ(FakeLibraries()->groupsMade, 1);
  EXPECT_FALSE(window->ui.mnuOnlineExport->isEnabled());

  // AddBoth rewrites both libraries' entries, putting NewDBCFeeder back for the second window.
  loader_.AddBoth();
  auto complete = Make();
  EXPECT_TRUE(complete->ui.mnuOnlineExport->isEnabled());
  EXPECT_TRUE(complete->ui.mnuOnlineExport->isChecked()) << "the setting switches export on";
  // Only the second window has a feeder, so the journal holds just its SetCallback and its Start,
  // the latter caused by the setting.
  EXPECT_EQ(journal_, (std::vector<std::string>{"feeder SetCallback", "feeder Start"}));
}

// Of the four ShowLogTab values, only "1" shows the Log page; a missing element and "yes" both
// leave it hidden. An interval setting of 5 gives 300000 ms, 5 × 60000.
TEST_F(MainWindow, CreationLaysOutPagesTablesAndTheUpdateTimerFromTheSettings) {
  struct Case {
    const char* setting;
    bool logVisible;
  };
  const Case cases[] = {{"", false}, {"<ShowLogTab>1</ShowLogTab>", true}, {"<ShowLogTab>0</ShowLogTab>", false},
                        {"<ShowLogTab>yes</ShowLogTab>", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteSettings(std::string(c.setting) + "<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>5</updownUpdateTimerInterval>");
    auto window = Make();
    QTabWidget* pages = window->ui.pgcMain;
    EXPECT_EQ(pages->isTabVisible(pages->indexOf(window->ui.tsLog)), c.logVisible);
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(window->ui.tsNews)));
    EXPECT_EQ(pages->currentWidget(), window->ui.tsHistory);
    EXPECT_TRUE(window->timerUpdateHistory.isActive());
    EXPECT_EQ(window->timerUpdateHistory.interval(), 300000);
  }
  // A window made with the last case's settings; the table columns and widths asserted next do not
  // depend on them.
  auto window = Make();
  QTableView* history = window->ui.tableHistory;
  EXPECT_EQ(history->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("SECCODE"));
  EXPECT_EQ(history->model()->headerData(10, Qt::Horizontal).toString(), QStringLiteral("Delete"));
  EXPECT_EQ(history->columnWidth(9), 35);
}

// No to the exit question leaves Gelvo untouched; Yes makes the three calls once. The feeder stops
// and releases only when the window is destroyed, and the settings file first appears at that
// point.
TEST_F(MainWindow, ExitYesReleasesGelvoOnceAndTheEndStopsTheFeederBeforeTheSettingsAreSaved) {
  auto window = Make();
  prompt_.answers = {IPrompt::No};
  window->close();
  EXPECT_FALSE(window->closed);
  EXPECT_TRUE(Gelvo().calls.empty()) << "No keeps everything";

  prompt_.answers = {IPrompt::Yes};
  window->close();
  // A second close on a closed window must not reach Gelvo again, which is why releases stays 1.
  window->close();
  EXPECT_TRUE(window->closed);
  EXPECT_EQ(Gelvo().calls, (std::vector<std::string>{"SetCallBack null", "Stop", "Release"}));
  EXPECT_EQ(Gelvo().releases, 1);

  // No file exists yet, so the file loaded after reset can only come from the end's save.
  ASSERT_FALSE(QFile::exists(QString::fromStdString(settingsPath_)));
  window.reset();
  // The feeder's Stop and Release come only at destruction, after the SetCallback made at
  // creation.
  EXPECT_EQ(journal_, (std::vector<std::string>{"feeder SetCallback", "feeder Stop", "feeder Release"}));
  // A first start leaves a settings file holding the settings element.
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
  EXPECT_TRUE(saved.child("SETTINGS"));
}

// The bare "<" in Note makes the file invalid XML. What was read before it is used, such as the
// login "client", and the unknown element survives later saves; the original bytes go to a ".bad"
// copy.
TEST_F(MainWindow, ASettingsFileNotReadInFullIsKeptAsBadAndTheUserIsToldOnce) {
  const std::string damaged =
      "<?xml version=\"1.0\"?>\n<SETTINGS><txtLogin>client</txtLogin><Unknown a=\"1\"><b>kept</b></Unknown>"
      "<Note>1 < 2</Note><WebHost>news.example</WebHost><lbMetatockDataDir_Count>1</lbMetatockDataDir_Count>"
      "</SETTINGS>\n";
  // Binary mode, so FileBytes later compares exactly these bytes.
  std::ofstream(settingsPath_, std::ios::binary) << damaged;
  auto window = Make();
  const std::string bad = settingsPath_ + ".bad";
  // told holds boxes that wait for no answer, shown those answered, as the checks after the save
  // show.
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].kind, IPrompt::Kind::warning);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Файл настроек\n") + OutsideText(QString::fromStdString(settingsPath_)) +
                                       QStringLiteral("\nповреждён и прочитан не полностью. Его прежнее содержимое "
                                                      "сохранено в файле\n") +
                                       OutsideText(QString::fromStdString(bad)));
  EXPECT_EQ(test::FileBytes(bad), damaged);
  EXPECT_EQ(window->settingsDialog->ui.txtLogin->text(), QStringLiteral("client")) << "what was read is used";

  // Saves write what was read; the user is not told again, and the copy stays.
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) { settings.ui.cmdOk->click(); });
  // OK in the settings dialog saves; the reset that follows runs the exit save as well.
  window->ui.actSettings->trigger();
  window.reset();
  EXPECT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.shown.empty()) << "nothing waits for an answer";
  EXPECT_EQ(test::FileBytes(bad), damaged);
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtLogin"), "client");
  EXPECT_STREQ(saved.child("SETTINGS").child("Unknown").child_value("b"), "kept");

  // Damaged again: the first copy stays, and the user is told where this one is.
  prompt_.Clear();
  // The closing tag is missing this time. Since ".bad" already exists, this copy goes to ".bad.1"
  // and the first copy is left alone.
  const std::string again = "<?xml version=\"1.0\"?>\n<SETTINGS><txtLogin>client</txtLogin><Note>3 < 4</Note>";
  std::ofstream(settingsPath_, std::ios::binary | std::ios::trunc) << again;
  window = Make();
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_TRUE(prompt_.told[0].text.endsWith(QStringLiteral("сохранено в файле\n") +
                                             OutsideText(QString::fromStdString(bad + ".1"))))
      << prompt_.told[0].text.toStdString();
  window.reset();
  EXPECT_EQ(test::FileBytes(bad), damaged);
  EXPECT_EQ(test::FileBytes(bad + ".1"), again);

  // A damaged file whose copy cannot be made (no copy's name fits beside its own) is never written over.
  prompt_.Clear();
  // With this long file name the window reports that no copy could be made, and from then on it
  // never writes the file.
  settingsPath_ = dir_.filePath(QString(240, QLatin1Char('l')) + QStringLiteral(".cfg")).toStdString();
  std::ofstream(settingsPath_, std::ios::binary) << damaged;
  window = Make();
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Файл настроек\n") + OutsideText(QString::fromStdString(settingsPath_)) +
                                       QStringLiteral("\nповреждён и прочитан не полностью, а сохранить его копию не "
                                                      "удалось. Программа не будет записывать этот файл."));
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) { settings.ui.cmdOk->click(); });
  window->ui.actSettings->trigger();
  window.reset();
  // After OK and the exit save the file still holds the damaged bytes unchanged.
  EXPECT_EQ(test::FileBytes(settingsPath_), damaged);
}

// A settings path that is a FIFO or a link to a device: the window comes up
// at once with the defaults, the user is told once, and the exit save leaves
// the path as it was.
TEST_F(MainWindow, ASettingsPathThatIsNotARegularFileIsToldAndNeverWritten) {
  // A FIFO and a symbolic link to /dev/zero, neither of them a regular file. Both give one warning
  // at creation and empty defaults, and neither is written by the saves.
  const std::string fifo = dir_.filePath(QStringLiteral("fifo.cfg")).toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir_.filePath(QStringLiteral("zero.cfg")).toStdString();
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero}) {
    SCOPED_TRACE(path);
    settingsPath_ = path;
    prompt_.Clear();
    auto window = Make();
    ASSERT_EQ(prompt_.told.size(), 1u);
    EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Файл настроек\n") + OutsideText(QString::fromStdString(path)) +
                                         QStringLiteral("\nне является обычным файлом. Программа не читает и не "
                                                        "записывает его."));
    EXPECT_TRUE(window->settingsDialog->ui.txtLogin->text().isEmpty());
    test::WhenShown<TfrmSettings>([](TfrmSettings& settings) { settings.ui.cmdOk->click(); });
    window->ui.actSettings->trigger();
    window.reset();
    EXPECT_EQ(prompt_.told.size(), 1u);
    EXPECT_TRUE(prompt_.shown.empty()) << "nothing waits for an answer";
  }
  // lstat rather than stat, so the link itself is examined instead of /dev/zero, and the FIFO is
  // seen as still a FIFO.
  struct stat status {};
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  ASSERT_EQ(::lstat(zero.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(zero + ".bad")));
}

// LeftoverOfKilledSave leaves the temporary file an interrupted save would leave, which creation
// must remove. The password's stored form in the settings is read into the dialog as plain text;
// the exit save moves it to the secret store and empties the element.
TEST_F(MainWindow, TheStartRemovesTemporaryFilesOfAnInterruptedSaveAndTheExitSaveMovesOldPasswords) {
  WriteSettings("<txtLogin>client</txtLogin><txtPassword>7+Dw7uv8</txtPassword>");
  const std::string leftover = test::LeftoverOfKilledSave(settingsPath_, dir_.path().toStdString(),
                                                          "<?xml version=\"1.0\"?><SETTINGS><txtPassword>7+Dw7uv8");
  ASSERT_FALSE(leftover.empty());
  auto window = Make();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(leftover)));
  EXPECT_EQ(window->settingsDialog->ui.txtPassword->text(), QStringLiteral("пароль"));
  // Nothing reaches the secret store at creation; only a save moves the password there.
  EXPECT_TRUE(secrets_.secrets.isEmpty()) << "nothing moves before a save";

  // The settings were never confirmed: the exit save moves the password all the same.
  window.reset();
  // A secret's key is the settings file's scope followed by "#txtPassword".
  const QString key = SecretScopeOf(settingsPath_) + QStringLiteral("#txtPassword");
  EXPECT_EQ(secrets_.secrets.value(key), QStringLiteral("пароль"));
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtPassword"), "");
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtLogin"), "client");
  // The password's stored form appears nowhere in the saved file's bytes, not only not in its
  // element.
  EXPECT_EQ(test::FileBytes(settingsPath_).find("7+Dw7uv8"), std::string::npos);
  EXPECT_TRUE(prompt_.shown.empty());
}

// Destroying the window without a close still calls SetCallBack(null), Stop and Release, and the
// fake's callback ends null, so Gelvo holds no pointer into a gone window.
TEST_F(MainWindow, AWindowGoneWithoutItsCloseStillStopsGelvoBeforeItsCallbackGoes) {
  WriteServers("<s>http://a</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  auto window = Make();
  window->ui.actConnect->trigger();
  ASSERT_NE(Gelvo().callback, nullptr);
  // Clearing the record separates the calls destruction makes from those Connect made.
  Gelvo().calls.clear();
  window.reset();
  EXPECT_EQ(Gelvo().calls, (std::vector<std::string>{"SetCallBack null", "Stop", "Release"}));
  EXPECT_EQ(Gelvo().callback, nullptr);
}

// The pardex file in the program folder is the own copy. Of processes 50 and 51 elsewhere, only
// 50, named exactly pardex, is treated as foreign. Ticked: 50 is ended and the own copy is started
// through the shell. Unticked: nothing is ended or started.
TEST_F(MainWindow, ForeignPardexCopiesAreEndedWhenTheBoxStaysTickedAndTheOwnCopyStarts) {
  std::ofstream(folder_ + "pardex") << "#!/bin/sh\n";
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    processes_.processes = {{50, "/elsewhere/pardex"}, {51, "/elsewhere/pardex-tool"}};
    processes_.terminated.clear();
    shell_.started.clear();
    QString memo;
    bool boxShown = false;
    // WhenShown runs this when the check dialog shows during Make; boxShown records that the box
    // is visible and ticked before the test changes it.
    test::WhenShown<TfrmCheckPardex>([&](TfrmCheckPardex& check) {
      memo = check.ui.Memo1->toPlainText();
      boxShown = check.ui.chkClosePardex->isVisible() && check.ui.chkClosePardex->isChecked();
      check.ui.chkClosePardex->setChecked(ticked);
      check.ui.cmdContinue->click();
    });
    auto window = Make();
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(memo.startsWith(QStringLiteral("Обнаружен процесс pardex.exe.")));
    if (ticked) {
      EXPECT_EQ(processes_.terminated, (std::vector<unsigned long>{50}));
      ASSERT_EQ(shell_.started.size(), 1u);
      // RecordingShell records program|arguments|folder, so the prefix checks the started program.
      EXPECT_TRUE(shell_.started[0].startsWith(QString::fromStdString(folder_ + "pardex|")));
    } else {
      EXPECT_TRUE(processes_.terminated.empty());
      EXPECT_TRUE(shell_.started.empty());
    }
  }
}

// A process whose path is folder_ + "pardex" is the own copy. It is not ended at the start and not
// started again, but it is ended when the window is destroyed after the exit.
TEST_F(MainWindow, TheOwnPardexCopyIsNeverForeignAndIsEndedAtExit) {
  processes_.processes = {{60, folder_ + "pardex"}, {61, "/usr/bin/bash"}};
  auto window = Make();
  EXPECT_TRUE(processes_.terminated.empty());
  EXPECT_TRUE(shell_.started.empty()) << "a running own copy is not started again";
  prompt_.answers = {IPrompt::Yes};
  window->close();
  window.reset();
  EXPECT_EQ(processes_.terminated, (std::vector<unsigned long>{60}));
}

// Of two servers, the first is tried. Panel 0 shows the state, panel 1 the details, panel 2 the
// traffic. 3000000 bytes read as 2 Мб, whole megabytes of 1048576 rounded down from about 2.86.
// The tray index is 0 when connected and 1 when disconnected.
TEST_F(MainWindow, TheConnectionShowsInTheStatusBarActionsAndTrayIndex) {
  WriteServers("<s>http://a</s><s>http://b</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  auto window = Make();
  window->ui.actConnect->trigger();
  EXPECT_FALSE(window->ui.actConnect->isEnabled());
  EXPECT_TRUE(window->ui.actDisconnect->isEnabled());
  EXPECT_EQ(window->panels[1]->text(),
            QStringLiteral("Connecting to ") + OutsideText(QStringLiteral("http://a"), OutsideDirection::leftToRight));
  Gelvo().callback->OnConnected();
  Gelvo().callback->OnAuthorization(1);
  Gelvo().callback->OnTraffic(1500, 3000000);
  // No answers the data-folder question that the first login brings when no folders are
  // configured.
  prompt_.answers = {IPrompt::No};
  // Gelvo's callbacks take effect only once the queued calls are delivered here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Подключено."));
  EXPECT_EQ(window->panels[2]->text(), QStringLiteral("1500 байт / 2 Мб"));
  EXPECT_EQ(window->trayIconIndex, 0);
  EXPECT_EQ(window->LogText(), QStringLiteral("Подключено к ") + OutsideText(QStringLiteral("http://a"), OutsideDirection::leftToRight));
  // No folders configured: the first login asks for one.
  EXPECT_EQ(Texts().back(), QStringLiteral("Do you want select a directory with Metastock Data files for update it?"));

  // Button1 empties the Log.
  window->ui.Button1->click();
  EXPECT_TRUE(window->LogText().isEmpty());

  window->ui.actDisconnect->trigger();
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Отключено."));
  EXPECT_EQ(window->trayIconIndex, 1);
  EXPECT_TRUE(window->ui.actConnect->isEnabled());
}

// At 761 by 605, the panels' places are taken before any long text comes. A long text is elided
// with an ellipsis, its whole text goes to the tooltip, and no panel moves or resizes; short texts
// show whole with no tooltip.
TEST_F(MainWindow, LongPanelTextsAreElidedWithTheWholeTextAsTooltipAndEveryPanelKeepsItsPlace) {
  WriteServers("<s>http://a</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  auto window = Make();
  window->resize(761, 605);
  window->show();
  QCoreApplication::processEvents();
  const auto places = [&] {
    std::vector<QRect> rects;
    for (const StatusPanel* panel : window->panels) rects.push_back(panel->geometry());
    return rects;
  };
  const std::vector<QRect> before = places();
  EXPECT_GT(window->panels[1]->width(), 250) << "the details panel takes the room the others leave";
  for (const StatusPanel* panel : window->panels) EXPECT_TRUE(panel->toolTip().isEmpty()) << "a whole text has no tooltip";

  // Repeated three times so that it is far longer than any panel.
  const QString reason = QStringLiteral("Не удалось установить соединение с сервером, повторите попытку позже. ").repeated(3);
  window->ui.actConnect->trigger();
  // Converted with QStringToAnsi, the encoding in which the Gelvo callback receives its text.
  Gelvo().callback->OnDisconnected(QStringToAnsi(reason).c_str());
  ASSERT_NE(feeder_.callback, nullptr);
  // The feeder's error goes to panel 3 with the "Онлайн экспорт error: " prefix.
  feeder_.callback->OnError("Cannot bind interface on port 24189, error code=98");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  QCoreApplication::processEvents();
  const QString exportError = QStringLiteral("Онлайн экспорт error: ") +
                              OutsideText(QStringLiteral("Cannot bind interface on port 24189, error code=98"));
  ASSERT_EQ(window->panels[3]->text(), exportError);
  ASSERT_TRUE(window->panels[1]->text().endsWith(OutsideText(reason)));
  EXPECT_EQ(places(), before) << "no panel moves or changes its width";
  for (const int i : {1, 3}) {
    const StatusPanel* panel = window->panels[i];
    // ToolTipReads is compared with the text stripped of isolate marks.
    EXPECT_EQ(test::ToolTipReads(*panel), test::WithoutIsolates(panel->text())) << i;
    // Qt keeps the isolates' marks of what it elides: they show as nothing.
    const QString shown = test::WithoutIsolates(panel->QLabel::text());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << i << ": " << shown.toStdString();
    EXPECT_TRUE(test::WithoutIsolates(panel->text()).startsWith(shown.chopped(1))) << i;
    // The elided text must fit the panel's contents width in the panel's own font.
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width()) << i;
  }
  EXPECT_LE(window->panels[3]->geometry().right(), window->ui.StatusBar1->width()) << "nothing is cut at the window's edge";
  EXPECT_EQ(window->width(), 761);
  EXPECT_LE(window->minimumSizeHint().width(), 761);
  EXPECT_TRUE(window->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_long_status.png")));

  // The program's own texts fit their panels whole.
  Gelvo().callback->OnConnected();
  Gelvo().callback->OnTraffic(2000, 2000);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  for (const int i : {0, 2}) {
    EXPECT_EQ(window->panels[i]->QLabel::text(), window->panels[i]->text()) << i;
    EXPECT_TRUE(window->panels[i]->toolTip().isEmpty()) << i;
  }
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Подключено. Авторизация..."));
  EXPECT_EQ(places(), before);
}

// Gives the first visible CellBalloon among the view's descendants, or null when none shows.
CellBalloon* ShownBalloon(QAbstractItemView& view) {
  for (CellBalloon* balloon : view.findChildren<CellBalloon*>())
    if (balloon->isVisible()) return balloon;
  return nullptr;
}

// Two folder problems make rows 0 and 1 with a failed status. Resting on a status cell shows a
// balloon with the status as its title, the problem as its text and the critical message icon.
// Another row's cell shows its own text; another column or a mouse move hides it.
TEST_F(MainWindow, TheHistoryTableHasNoTicksAndAFailedStatusShowsABalloonWithTitleAndErrorIcon) {
  auto window = Make();
  const QString text = QStringLiteral("File read or write error - -122");
  window->historyTable.AddFolderProblem("/data/MetaStock/Old", text);
  window->historyTable.AddFolderProblem("/data/MetaStock/Older", QStringLiteral("Cannot open the folder"));
  window->resize(900, 400);
  window->show();
  QCoreApplication::processEvents();
  QTableView& view = *window->ui.tableHistory;
  const QModelIndex id = test::HistoryViewIndex(*window, 0, HistoryTable::kId);
  EXPECT_FALSE(view.model()->flags(id) & Qt::ItemIsUserCheckable);
  // No check-state data at all in the ID column, not even an unchecked state.
  EXPECT_FALSE(id.data(Qt::CheckStateRole).isValid()) << "the ID column shows no tick box";

  test::RestOn(view, test::HistoryViewIndex(*window, 0, HistoryTable::kStatus));
  CellBalloon* balloon = ShownBalloon(view);
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->title->text(), QStringLiteral("Failed")) << "the status is the title";
  EXPECT_EQ(balloon->text->text(), text);
  const QPixmap error = view.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(balloon->icon->pixmap().size());
  EXPECT_FALSE(balloon->icon->pixmap().isNull());
  EXPECT_EQ(balloon->icon->pixmap().toImage(), error.toImage()) << "the error icon";
  EXPECT_FALSE(QToolTip::isVisible()) << "no plain tooltip beside it";
  EXPECT_TRUE(balloon->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/history_status_balloon.png")));
  // The screen is grabbed only when there is a screen and the balloon was exposed; otherwise only
  // the balloon's own picture is saved.
  if (QScreen* screen = window->screen(); screen != nullptr && QTest::qWaitForWindowExposed(balloon)) {
    // A never-true condition, so the whole 200 ms passes in events, time for painting before the
    // grab.
    test::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(screen->grabWindow(0).save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_status_balloon.png")));
  }

  // Another cell with a balloon shows its own; one without hides it, as does leaving the cell.
  test::RestOn(view, test::HistoryViewIndex(*window, 1, HistoryTable::kStatus));
  ASSERT_NE(ShownBalloon(view), nullptr);
  EXPECT_EQ(ShownBalloon(view)->text->text(), QStringLiteral("Cannot open the folder"));
  test::RestOn(view, test::HistoryViewIndex(*window, 0, HistoryTable::kName));
  EXPECT_EQ(ShownBalloon(view), nullptr);
  test::RestOn(view, test::HistoryViewIndex(*window, 0, HistoryTable::kStatus));
  ASSERT_NE(ShownBalloon(view), nullptr);
  const QPointF elsewhere = view.visualRect(test::HistoryViewIndex(*window, 1, HistoryTable::kSymbol)).center();
  // A move with no buttons over row 1's Symbol cell counts as leaving the status cell.
  QMouseEvent move(QEvent::MouseMove, elsewhere, view.viewport()->mapToGlobal(elsewhere), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  EXPECT_EQ(ShownBalloon(view), nullptr);
}

// A run's end closes its folders off the window's thread, and the window goes on meanwhile: a
// close writes the days the index owes the bars added, and waits for a folder another program
// holds. A folder whose close failed is told once, in a box that names it with the library's
// reason, and in the Log at every run.
TEST_F(MainWindow, ARunsEndClosesItsFoldersOffTheWindowsThreadAndTellsAFailedCloseOnce) {
  // FoldersGroup holds closes until Let, records each close's thread, and fails the close of the
  // "held" folder. Two runs show each end closing off the window's thread, one Log line per run,
  // and a single box.
  test::FoldersGroup group;
  FakeLibraries()->group = &group;
  const std::string good = dir_.filePath(QStringLiteral("good")).toStdString(),
                    held = dir_.filePath(QStringLiteral("held")).toStdString();
  for (const std::string& folder : {good, held}) QDir().mkpath(QString::fromStdString(folder));
  group.closeFails = {held};
  WriteSettings("<lbMetatockDataDir_Count>2</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>" + good +
                "</lbMetatockDataDir_Item0><lbMetatockDataDir_Item1>" + held + "</lbMetatockDataDir_Item1>");
  auto window = Make();
  ASSERT_NE(window->portfolioGroup, nullptr);
  const QString logged = QStringLiteral("Не удалось закрыть папку данных ");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // Hold before the run, so its closes wait and the checks below see the window working
    // meanwhile.
    group.Hold();
    // Calls the timer's handler directly, starting a run as the timer would.
    window->timerUpdateHistoryTimer();
    EXPECT_TRUE(window->ui.actUpdateHistory->isEnabled()) << "the run is over while its folders close";
    QCoreApplication::processEvents();
    // Before Let the Log holds only the previous runs' lines: 0 on the first run, 1 on the second.
    EXPECT_EQ(window->LogText().count(logged), run - 1) << "nothing told before the close is over";
    group.Let();
    // Each run logs the failed close once more, so the count equals the run number.
    ASSERT_TRUE(test::PumpUntil([&] { return window->LogText().count(logged) == run; }, 20000));
  }
  // Waits for every close before closedOn is read, as FoldersGroup requires.
  window->portfolioGroup->Wait();
  ASSERT_FALSE(group.closedOn.empty());
  for (const std::thread::id closedOn : group.closedOn) EXPECT_NE(closedOn, std::this_thread::get_id());
  const QString log = test::WithoutIsolates(window->LogText());
  EXPECT_TRUE(log.contains(logged + QString::fromStdString(held) + QStringLiteral(": The data folder is busy - -123")))
      << log.toStdString();
  EXPECT_FALSE(log.contains(logged + QString::fromStdString(good)));
  // Two runs failed the same folder, yet the box was told once only.
  const std::vector<QString> told = Told();
  ASSERT_EQ(told.size(), 1u) << "told once";
  EXPECT_TRUE(told[0].startsWith(QStringLiteral("Эти папки данных не удалось закрыть"))) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains(QString::fromStdString(held))) << told[0].toStdString();
  EXPECT_FALSE(told[0].contains(QString::fromStdString(good)));
}

// The create form is one object kept between calls. It keeps the folder, periodicity and interval
// chosen last and puts the focus on the name. The name is typed afresh, and the symbol comes from
// the argument in capitals, "gazp" to "GAZP". The defaults are Intraday and 60.
TEST_F(MainWindow, TheCreateFormIsKeptWithTheFolderPeriodicityAndIntervalChosenLast) {
  auto window = Make();
  TfrmCreateMSFile* first = nullptr;
  QWidget* firstFocus = nullptr;
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    first = &form;
    firstFocus = form.focusWidget();
    EXPECT_EQ(form.ui.cbxPeriodicy->currentText(), QStringLiteral("Intraday"));
    EXPECT_EQ(form.ui.cbxInterval->currentText(), QStringLiteral("60"));
    form.ui.txtPath->setText(QStringLiteral("/data/weekly"));
    form.ui.txtName->setText(QStringLiteral("Sber"));
    form.ui.cbxInterval->setCurrentText(QStringLiteral("15"));
    form.ui.cbxPeriodicy->setCurrentText(QStringLiteral("Weekly"));
    form.ui.cmdOk->click();
  });
  window->CreateMSDataFile(QStringLiteral("sber"));
  ASSERT_NE(first, nullptr);
  // Here OK ends in this message, and the choices made in the form are kept all the same.
  EXPECT_EQ(Texts().back(), QStringLiteral("Creating of MS Data File is not available!"));

  struct Shown {
    TfrmCreateMSFile* form = nullptr;
    QString folder, name, symbol, periodicity, interval;
    QWidget* focus = nullptr;
  } shown;
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    shown = {&form,
             form.ui.txtPath->text(),
             form.ui.txtName->text(),
             form.ui.txtSymbol->text(),
             form.ui.cbxPeriodicy->currentText(),
             form.ui.cbxInterval->currentText(),
             form.focusWidget()};
    // What the user types goes where the window's focus is.
    if (QWidget* focus = form.focusWidget()) QTest::keyClicks(focus, QStringLiteral("Gazprom"));
    shown.name = form.ui.txtName->text();
    EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/create_file_form.png")));
    form.ui.cmdCancel->click();
  });
  window->CreateMSDataFile(QStringLiteral("gazp"));
  // The first showing already has its focus on the name field.
  EXPECT_EQ(firstFocus, first->ui.txtName) << "the folder is filled in: the name is what the user types";
  EXPECT_EQ(shown.focus, first->ui.txtName) << "and so the second time";
  EXPECT_EQ(shown.form, first);
  EXPECT_EQ(shown.folder, QStringLiteral("/data/weekly"));
  EXPECT_EQ(shown.name, QStringLiteral("Gazprom")) << "a new security gets a new name, typed at once";
  EXPECT_EQ(shown.symbol, QStringLiteral("GAZP"));
  EXPECT_EQ(shown.periodicity, QStringLiteral("Weekly"));
  EXPECT_EQ(shown.interval, QStringLiteral("15"));
}

// The program's boxes whose titles are long beside their texts. A window
// manager's title bar keeps room for the window's icon and its buttons
// (minimise, maximise, close: 24 to 46 px each) beside the title, and cuts a
// title that does not fit; the box leaves at least 120 px beside its title in
// the title bar's bold font.
TEST(DesktopPromptBox, TheBoxIsWideEnoughForItsTitleBesideTheTitleBarsButtons) {
  // Per the comment above, the box must be at least the bold title's width plus 120 px.
  constexpr int kTitleBarRoom = 120;
  struct Case {
    IPrompt::Kind kind;
    const char* title;
    const char* text;
    unsigned buttons;
    const char* picture;
  };
  const Case cases[] = {
      {IPrompt::Kind::information, "Lumero Updater", "Update History Done!", IPrompt::Ok, "message_box.png"},
      {IPrompt::Kind::error, "Неверный логин или пароль", "Изменить Пароль?", IPrompt::Yes | IPrompt::No,
       "message_box_login.png"},
      {IPrompt::Kind::question, "Delete MetaStock Data File", "Вы действительно хотите удалить 'SBER'\nиз папки /d?",
       IPrompt::Yes | IPrompt::No, "message_box_delete.png"},
  };
  // The title bar's font is taken as the application font in bold.
  QFont bold = QApplication::font();
  bold.setBold(true);
  for (const Case& c : cases) {
    const QString title = QString::fromUtf8(c.title);
    SCOPED_TRACE(title.toStdString());
    DesktopPrompt prompt;
    int width = 0;
    QString shownTitle;
    test::BoxAnswerer answerer;
    answerer.onShown = [&](const test::BoxAnswerer::Box& shown) {
      // Finds the visible message box with the shown text among top-level widgets, reads its width
      // and title, and saves its picture.
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr || !box->isVisible() || box->text() != shown.text) continue;
        width = box->width();
        shownTitle = box->windowTitle();
        EXPECT_TRUE(box->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/") + QString::fromUtf8(c.picture)));
      }
    };
    answerer.holdMs = 50;
    // AskAndWait returns only after the answerer has answered the box.
    prompt.AskAndWait(c.kind, title, QString::fromUtf8(c.text), c.buttons);
    ASSERT_EQ(shownTitle, title);
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom);
  }
}

// Told boxes hold up nothing: Tell returns at once, no box is modal, timers
// keep running, and the next told box shows once the one on screen is closed.
TEST(DesktopPromptBox, ToldBoxesWaitForNoAnswerAndShowOneAtATime) {
  // Collects the visible QMessageBoxes among top-level widgets.
  const auto toldOnScreen = [] {
    std::vector<QMessageBox*> open;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) open.push_back(box);
    return open;
  };
  auto prompt = std::make_unique<DesktopPrompt>();
  // Three Tell calls return at once, and only the first box is on screen.
  for (const char* text : {"first", "second", "third"})
    prompt->Tell(IPrompt::Kind::error, QStringLiteral("Lumero"), QString::fromLatin1(text));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  // Three ticks while the box is up show that the event loop runs with it open.
  ASSERT_TRUE(test::PumpUntil([&] { return ticks >= 3; }, 10000)) << "the told box holds up the timer";
  std::vector<QMessageBox*> open = toldOnScreen();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->text(), QStringLiteral("first"));
  EXPECT_EQ(open[0]->icon(), QMessageBox::Critical);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(open[0]->windowModality(), Qt::NonModal);
  EXPECT_TRUE(open[0]->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/told_box.png")));

  // Closing the first box brings the second, and only the second.
  open[0]->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(test::PumpUntil([&] {
    const auto now = toldOnScreen();
    return now.size() == 1 && now[0]->text() == QStringLiteral("second");
  }, 10000));
  // Gone when the program's loop ends, before its application, and the third never shows.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_TRUE(toldOnScreen().empty());
  prompt.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(toldOnScreen().empty());
}

// Authorization result 3 is a refused login. It asks to change the password under the title
// "Неверный логин или пароль"; answered No, it leaves the window disconnected with no reconnect
// armed.
TEST_F(MainWindow, ARefusedLoginAsksToChangeThePassword) {
  WriteServers("<s>http://a</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  auto window = Make();
  window->ui.actConnect->trigger();
  prompt_.answers = {IPrompt::No};
  Gelvo().callback->OnAuthorization(3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  ASSERT_FALSE(prompt_.shown.empty());
  EXPECT_EQ(prompt_.shown.back().text, QStringLiteral("Изменить Пароль?"));
  EXPECT_EQ(prompt_.shown.back().title, QStringLiteral("Неверный логин или пароль"));
  EXPECT_EQ(window->panels[0]->text(), QStringLiteral("Отключено."));
  EXPECT_FALSE(window->connection()->ReconnectArmed());
}

TEST_F(MainWindow, TheLogPageKeepsOnlyTheNewestLinesHoweverManyLossesItLogs) {
  WriteServers("<s>http://a</s>");
  WriteSettings("<txtLogin>demo</txtLogin>");
  auto window = Make();
  window->ui.actConnect->trigger();
  ConnectionController& connection = *window->connection();
  const auto lose = [&](int from, int to) {
    for (int i = from; i <= to; ++i)
      connection.OnGelvoDisconnected(connection.CurrentConnection(), true, std::to_string(i));
  };
  // Hidden (the window never shown), then on the Log page, then hidden again.
  const int lines = TfrmMain::kLogLines + 50;
  lose(1, lines);
  window->ui.pgcMain->setTabVisible(window->ui.pgcMain->indexOf(window->ui.tsLog), true);
  window->ui.pgcMain->setCurrentWidget(window->ui.tsLog);
  window->show();
  lose(lines + 1, lines + 20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  QPlainTextEdit* log = window->ui.memoLog;
  EXPECT_EQ(log->blockCount(), TfrmMain::kLogLines) << "shown, the page holds its lines without being asked";
  const auto lost = [](int n) {
    // Each loss line is the server address, ". ", and the reason, each put in isolates by
    // OutsideText.
    return OutsideText(QStringLiteral("http://a"), OutsideDirection::leftToRight) + QStringLiteral(". ") + OutsideText(QString::number(n));
  };
  EXPECT_EQ(log->document()->firstBlock().text(), lost(71)) << "the oldest lines went";
  EXPECT_EQ(log->document()->lastBlock().text(), lost(lines + 20));
  window->hide();
  lose(lines + 21, lines + 30);
  const QStringList text = window->LogText().split(QLatin1Char('\n'));
  ASSERT_EQ(text.size(), TfrmMain::kLogLines);
  EXPECT_EQ(text.front(), lost(81));
  EXPECT_EQ(text.back(), lost(lines + 30));
  EXPECT_FALSE(log->document()->isUndoRedoEnabled()) << "no history of the removed lines is kept either";
}

// A megabyte servers.xml entry logs one line of bounded length, which the
// Log page lays out at once.
// A servers.xml entry of a thousand characters and more: its status text and
// its one Log line show the address cut, and why its attempt failed whole,
// whether libcurl refused the address or the server could not be reached.
TEST_F(MainWindow, AHugeServerEntryIsCutAndWhyItFailedIsShownWhole) {
  const std::string host(1000, 'h');
  // The reason carries 200 of the host's characters and must still show whole at the end.
  const std::string reason = "Error : 6 Could not resolve host: " + host.substr(0, 200);
  struct Case {
    std::string entry;
    std::string disconnect;  // what Gelvo reports, when it is called at all
    QString reason;          // what the texts end with
  };
  const Case cases[] = {
      {"http://" + host + "/broker", reason, QStringLiteral(". ") + OutsideText(QString::fromStdString(reason))},
      {"http://" + host + ":+41001/broker", {},
       QStringLiteral(" из servers.xml не используется: его порт — не число от 1 до 65535")},
      {"http://" + std::string(1 << 20, 'h') + "\n" + std::string(1000, 'p') + "/broker", {},
       QStringLiteral(" из servers.xml не используется: в адресе нет узла")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.substr(0, 40));
    WriteServers("<s>" + c.entry + "</s>");
    WriteSettings("<txtLogin>demo</txtLogin>");
    auto window = Make();
    window->ui.actConnect->trigger();
    if (!c.disconnect.empty()) Gelvo().callback->OnDisconnected(c.disconnect.c_str());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    const QString line = window->LogText();
    ASSERT_EQ(window->ui.memoLog->blockCount(), 1);
    EXPECT_TRUE(line.endsWith(c.reason)) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("http://hhh"))) << line.toStdString();
    // U+2069 closes the address's isolate, and the ellipsis U+2026 follows it just before the
    // reason.
    EXPECT_TRUE(line.contains(QString(QChar(0x2069)) + QChar(0x2026) + c.reason))
        << "the address is cut, with an ellipsis after its isolate";
    EXPECT_LE(line.size(), kMaxShownAddress + 100 + c.reason.size());
    // The status bar shows as much of it, the whole text as its tooltip.
    EXPECT_EQ(window->panels[1]->text(), line);
    EXPECT_EQ(test::ToolTipReads(*window->panels[1]), test::WithoutIsolates(line));
    // The first case alone also shows the Log page and saves its picture.
    if (&c == &cases[0]) {
      window->ui.pgcMain->setTabVisible(window->ui.pgcMain->indexOf(window->ui.tsLog), true);
      window->ui.pgcMain->setCurrentWidget(window->ui.tsLog);
      window->show();
      EXPECT_TRUE(window->ui.tsLog->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/log_page_long_line.png")));
      // The drawn panel text begins with U+2066, the left-to-right isolate that opens the address.
      EXPECT_TRUE(window->panels[1]->QLabel::text().startsWith(QChar(0x2066) + QStringLiteral("http://hhh")));
      EXPECT_TRUE(test::WithoutIsolates(window->panels[1]->QLabel::text()).endsWith(QChar(0x2026)));
    }
  }
}

// The single mnuHideShow item hides to the tray, its text becoming "Show", then brings the window
// back visible and not minimised, its text "Hide".
TEST_F(MainWindow, MinimisingHidesToTheTrayAndTheSameItemShowsAgain) {
  auto window = Make();
  window->show();
  window->mnuHideShow->trigger();
  EXPECT_TRUE(window->hiddenToTray);
  EXPECT_EQ(window->mnuHideShow->text(), QStringLiteral("Show"));
  window->mnuHideShow->trigger();
  EXPECT_FALSE(window->hiddenToTray);
  EXPECT_EQ(window->mnuHideShow->text(), QStringLiteral("Hide"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
}

// The online start asks under "Внимание!". Answered No, it still starts the program with no
// arguments and an empty folder ("path||"). The offline start asks nothing and passes "/l,/e". A
// running MSWIN in another folder and case stops a new start.
TEST_F(MainWindow, StartMetaStockOffersOnlineExportAndOfflineRunsWithItsParameters) {
  const std::string program = folder_ + "mswin";
  std::ofstream(program) << "x";
  WriteSettings("<txtMetastockPath>" + program + "</txtMetastockPath>");
  auto window = Make();
  prompt_.answers = {IPrompt::No};
  window->ui.actStartMetastock->trigger();
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("Внимание!"));
  window->ui.actStartMetaStockOffline->trigger();
  EXPECT_EQ(prompt_.shown.size(), 1u);
  const QString path = QString::fromStdString(program);
  EXPECT_EQ(shell_.started, (std::vector<QString>{path + QStringLiteral("||"), path + QStringLiteral("|/l,/e|")}));

  processes_.processes = {{70, "/opt/ms/MSWIN"}};
  window->ui.actStartMetastock->trigger();
  EXPECT_EQ(shell_.started.size(), 2u) << "a running MetaStock is not started again";
}

// Auto-connect does nothing at creation and runs after the first show, to the first server only.
// Later hide and show cycles do not connect again.
TEST_F(MainWindow, AutoConnectRunsAtTheFirstShowOnly) {
  WriteServers("<s>http://a</s><s>http://b</s>");
  WriteSettings("<txtLogin>demo</txtLogin><chkAutoConnect>1</chkAutoConnect>");
  auto window = Make();
  EXPECT_TRUE(Gelvo().calls.empty());
  window->show();
  // Once the window is on screen.
  EXPECT_TRUE(test::PumpUntil([&] { return !Gelvo().calls.empty(); }, 30000));
  EXPECT_EQ(Gelvo().Urls(), (std::vector<std::string>{"http://a"}));
  window->mnuHideShow->trigger();
  window->mnuHideShow->trigger();
  window->hide();
  window->show();
  // 300 ms of events, time for any second connect to show up.
  test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Gelvo().Urls(), (std::vector<std::string>{"http://a"}));
}

// Help opens Pelidor.chm in the program folder only once the file exists.
TEST_F(MainWindow, HelpOpensTheHelpFileOnlyWhenItExists) {
  auto window = Make();
  window->ui.actHelp->trigger();
  EXPECT_TRUE(shell_.opened.empty());
  std::ofstream(folder_ + "Pelidor.chm") << "help";
  window->ui.actHelp->trigger();
  EXPECT_EQ(shell_.opened, (std::vector<QString>{QString::fromStdString(folder_ + "Pelidor.chm")}));
}

// Unticking the update timer in the settings leaves the running timer running at the same 300000
// ms interval. OK writes the settings.
TEST_F(MainWindow, ConfirmedSettingsAreWrittenAndAnUntickedUpdateTimerKeepsARunningTimer) {
  WriteSettings("<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>5</updownUpdateTimerInterval>");
  auto window = Make();
  ASSERT_TRUE(window->timerUpdateHistory.isActive());
  // Removing the file first shows that the file loaded later was written by OK.
  std::remove(settingsPath_.c_str());
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
    settings.ui.chkUpdateTimer->setChecked(false);
    settings.ui.txtLogin->setText(QStringLiteral("trader"));
    settings.ui.cmdOk->click();
  });
  window->ui.actSettings->trigger();
  EXPECT_TRUE(window->timerUpdateHistory.isActive());
  EXPECT_EQ(window->timerUpdateHistory.interval(), 300000);
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtLogin"), "trader");
}

// Saves pictures of each page at 761 by 605 and checks the title, menu titles, search shortcut and
// tooltip, and panel 3's export text. The about box shows the file version, and the Pardex box
// starts with its tick hidden but ticked.
TEST_F(MainWindow, PicturesOfTheMainWindowAboutBoxAndPardexWarning) {
  WriteSettings("<ShowLogTab>1</ShowLogTab>");
  auto window = Make();
  window->resize(761, 605);
  window->show();
  EXPECT_TRUE(window->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window.png")));
  // Every page at the window's default size; the news page shows once news arrived.
  QTabWidget* pages = window->ui.pgcMain;
  pages->setTabVisible(pages->indexOf(window->ui.tsNews), true);
  for (QWidget* page : {window->ui.tsLog, window->ui.tsData, window->ui.tsHistory, window->ui.tsNews}) {
    pages->setCurrentWidget(page);
    const QString file = QStringLiteral(LUMERO_TEST_PICTURES "/main_window_%1.png").arg(page->objectName());
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
  }
  EXPECT_EQ(window->size(), QSize(761, 605)) << "no page widens the window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumero"));
  const QStringList menus = {window->ui.mnuFile->title(), window->ui.mnuService->title(), window->ui.mnuHelp->title()};
  EXPECT_EQ(menus, (QStringList{QStringLiteral("Файл"), QStringLiteral("Сервис"), QStringLiteral("Справка")}));
  EXPECT_EQ(window->ui.actSearch->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(window->ui.actSearch->toolTip(), QStringLiteral("Поиск инструментов"));
  EXPECT_EQ(window->panels[3]->text(), QStringLiteral("Online Export: OFF"));

  TfrmAbout about(window.get(), shell_);
  about.show();
  EXPECT_EQ(about.ui.lblVersion->text(), QStringLiteral("Version ") + FileVersion());
  EXPECT_TRUE(about.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/about_box.png")));
  TfrmCheckPardex check;
  // isVisibleTo(&check) tells whether the box would show with the dialog, before the dialog itself
  // is shown.
  EXPECT_FALSE(check.ui.chkClosePardex->isVisibleTo(&check));
  EXPECT_TRUE(check.ui.chkClosePardex->isChecked());
  check.ui.Memo1->appendPlainText(QStringLiteral("Обнаружен процесс pardex.exe."));
  check.ui.chkClosePardex->setVisible(true);
  check.show();
  EXPECT_TRUE(check.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/check_pardex.png")));
}

// A left-button release on the email label opens "mailto:" plus its text, and one on the URL label
// opens the URL; the box stays open. A release on the picture, or actExit, closes it.
TEST(AboutBox, EscAndAClickOnThePictureCloseItAClickOnALinkOpensItAndLeavesItOpen) {
  test::RecordingShell shell;
  TfrmAbout about(nullptr, shell);
  about.show();
  QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(about.ui.lblEmail, &press);
  QApplication::sendEvent(about.ui.lblURL, &press);
  EXPECT_TRUE(about.isVisible());
  EXPECT_EQ(shell.opened, (std::vector<QString>{QStringLiteral("mailto:") + about.ui.lblEmail->text(), about.ui.lblURL->text()}));
  QApplication::sendEvent(about.ui.Image1, &press);
  EXPECT_FALSE(about.isVisible());
  about.show();
  about.findChild<QAction*>(QStringLiteral("actExit"))->trigger();
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace lumero
