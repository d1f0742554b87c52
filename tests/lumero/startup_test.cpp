// The splash: a second copy refused, the start without an update library,
// and the update step with the fake update library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "forms/desktop_prompt.h"
#include "forms/guarded_application.h"
#include "forms/small_forms.h"
#include "forms/startup_form.h"
#include "logic/text/outside_text.h"
#include "logic/settings/password_settings.h"
#include "main_window_fakes.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

// Process 1 runs from this program's own path, and process 2 runs from another folder under
// another name, yet it counts as a copy. exec ends Rejected after one warning and before any
// library is loaded.
TEST(StartUp, AnotherCopyIsRefusedWithTheWarningAndNothingGoesOn) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {2, "/home/u/Old-Lumero"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  test::RecordingShell shell;
  // The settings path does not exist and the argument list is empty. The second path is the
  // program's own, which process 1 shares, so that process is not taken for a copy.
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  EXPECT_EQ(splash.exec(), QDialog::Rejected);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Another copy of the application has been found."));
  EXPECT_EQ(prompt.shown[0].title, QStringLiteral("Warning"));
  EXPECT_TRUE(loader.loads.empty()) << "no update step after a refusal";
}

// What is written to standard error while it lives.
class StandardErrorCapture {
 public:
  // path_ is built from dir_, which works only because dir_ is declared before path_ and so is
  // constructed first. The file is opened, the original descriptor 2 is kept in saved_, and dup2
  // points descriptor 2 at the file. The extra descriptor is then closed, so only descriptor 2
  // holds the file.
  StandardErrorCapture() : path_(dir_.filePath(QStringLiteral("stderr")).toStdString()) {
    const int file = ::open(path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  // This restores standard error when Text was never called, so a failing test does not leave the
  // process writing into a deleted folder.
  ~StandardErrorCapture() { Restore(); }
  // Restore runs before the read, so the bytes written so far are in the file and later writes go
  // back to the real standard error. A second call reads the same file again.
  std::string Text() {
    Restore();
    std::stringstream text;
    text << std::ifstream(path_).rdbuf();
    return text.str();
  }

 private:
  // saved_ below zero means the descriptor was already put back. This makes Restore run at most
  // once, so the destructor after Text does nothing.
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryDir dir_;
  std::string path_;
  // -1 stands for no saved descriptor.
  int saved_ = -1;
};

// The real DesktopPrompt shows an actual modal box, which BoxAnswerer records and answers after
// holding it for 100 ms. onShown saves a picture of the box while it is up.
TEST(StartUp, TheWarningAboutAnotherCopyOpensAboveTheSplashAndGoesToStandardErrorToo) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {2, "/opt/app/lumero"}};
  test::FakeLoader loader;
  DesktopPrompt prompt;
  test::RecordingShell shell;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  // An interval of 0 fires the splash's timer as soon as exec's loop spins.
  splash.timerUpdate.start(0);
  test::BoxAnswerer boxes;
  boxes.holdMs = 100;
  boxes.onShown = [](const test::BoxAnswerer::Box&) {
    if (QWidget* box = QApplication::activeModalWidget()) {
      EXPECT_TRUE(box->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/another_copy.png")));
    }
  };
  // The capture is created just before exec, so it holds only what the start writes. Text is read
  // before the assertions, so their output goes to the real standard error.
  StandardErrorCapture standardError;
  EXPECT_EQ(splash.exec(), QDialog::Rejected);
  EXPECT_NE(standardError.Text().find("Another copy of the application has been found."), std::string::npos);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Another copy of the application has been found."));
  EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Warning"));
  EXPECT_EQ(boxes.boxes[0].owner, &splash) << "owned by the splash";
  // The splash stays on top, so a box without this flag could open hidden under it.
  EXPECT_TRUE(boxes.boxes[0].staysOnTop) << "so it is not under the splash, which stays on top";
}

// Programs whose names merely hold the program's name (a helper, the
// project's test programs) are no copies: the start goes on. A copy is named
// in the log (standard error), whatever its path holds.
TEST(StartUp, OnlyAProgramNamedAsThisOneIsRefusedAndTheLogNamesIt) {
  // Names that begin with the program's name followed by an underscore belong to other programs,
  // so this first run must be Accepted with no warning.
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {5, "/opt/app/lumero_helper"},
                         {6, "/build/bin/lumero_logic_tests"}, {7, "/build/bin/lumero_main_window_tests"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  test::RecordingShell shell;
  {
    TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
    splash.timerUpdate.start(0);
    EXPECT_EQ(splash.exec(), QDialog::Accepted);
    EXPECT_TRUE(prompt.shown.empty());
  }

  // The folder name holds a newline and the name is in another case. The expected log line shows
  // the newline as a blank, so a path cannot break the log's one-line-per-copy form.
  processes.processes.push_back({8, "/home/u/Старая\nверсия/old-LUMERO"});
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  splash.timerUpdate.start(0);
  StandardErrorCapture standardError;
  EXPECT_EQ(splash.exec(), QDialog::Rejected);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Another copy of the application has been found."));
  const std::string log = standardError.Text();
  EXPECT_NE(log.find("Найдена другая копия программы: процесс 8, /home/u/Старая версия/old-LUMERO\n"),
            std::string::npos)
      << log;
  // The log must not name the helper or the test programs, only the copy found.
  EXPECT_EQ(log.find("lumero_"), std::string::npos) << log;
}

// Esc and a close request are sent 100 ms in. The splash stays visible, and exec still ends
// Accepted after the update library was tried.
TEST(StartUp, EscAndACloseRequestLeaveTheSplashToItsOwnEnd) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  test::RecordingShell shell;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  bool visibleAfter = false;
  QTimer::singleShot(100, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&splash, &esc);
    splash.close();
    // visibleAfter is read right after close, inside the same call, before the loop could process
    // anything else.
    visibleAfter = splash.isVisible();
  });
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  EXPECT_TRUE(visibleAfter);
  EXPECT_EQ(loader.loads, (std::vector<std::string>{kUpdateLibrary})) << "the start went on";
}

// This start has no timerUpdate.start call here. The label is read before exec and again after it.
TEST(StartUp, WithoutAnUpdateLibraryTheStartGoesOnToTheMainWindow) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {3, "/usr/bin/bash"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  test::RecordingShell shell;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  EXPECT_EQ(splash.ui.lblStatus->text(), QStringLiteral("Loading Libraries..."));
  EXPECT_EQ(splash.ui.lblVersion->text(), FileVersion());
  // This keeps the previous check meaningful: an empty version would match an empty label.
  EXPECT_FALSE(FileVersion().isEmpty());
  std::vector<QString> statuses;
  // One entry is recorded per tick. The final label is appended after exec, so the expected pair
  // means exactly one tick came before the end state.
  QObject::connect(&splash.timerUpdate, &QTimer::timeout, [&] { statuses.push_back(splash.ui.lblStatus->text()); });
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  statuses.push_back(splash.ui.lblStatus->text());
  EXPECT_EQ(statuses, (std::vector<QString>{QStringLiteral("Loading update module..."),
                                            QStringLiteral("Starting Application...")}));
  // FakeLoader records each load it is asked for, so the update library was tried exactly once.
  EXPECT_EQ(loader.loads, (std::vector<std::string>{kUpdateLibrary}));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  // A fixed 420 by 230 frameless window is expected.
  EXPECT_EQ(splash.size(), QSize(420, 230));
  EXPECT_TRUE(splash.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/splash.png")));
}

// MarkRestartFrom(7) marks this start as a restart from process 7, which shares this program's
// path. Removing process 7 after 1500 ms lets the wait end, and exec then ends Accepted with no
// warning.
TEST(StartUp, ACopyStartedByARestartWaitsForTheOldCopyInsteadOfRefusing) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {7, "/opt/app/lumero"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  test::RecordingShell shell;
  MarkRestartFrom(7);
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt, shell, {});
  QTimer::singleShot(1500, [&] { std::erase_if(processes.processes, [](const auto& p) { return p.id == 7; }); });
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(loader.loads, (std::vector<std::string>{kUpdateLibrary}));
}

// Asks like RecordingPrompt and notes the splash's status at each question.
class StatusPrompt final : public IPrompt {
 public:
  // The queued answers are used in order. Once the queue is empty every question gets Yes.
  Button AskAndWait(const Box& box) override {
    Note(box);
    if (answers.empty()) return Yes;
    const Button answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // When a callback is given, the answer is delivered at once and the box is noted once, inside
  // AskAndWait. Without a callback the box is only noted.
  void Ask(const Box& box, const QObject*, Answered answered) override {
    if (answered) {
      answered(AskAndWait(box));
      return;
    }
    Note(box);
  }
  // The three vectors grow together, one entry per box, so the same index pairs a title, a text
  // and the status shown at that moment.
  void Note(const Box& box) {
    titles.push_back(box.title);
    texts.push_back(box.text);
    // splash is set only during Run. Outside a run the status is an empty string and no destroyed
    // splash is read.
    statuses.push_back(splash == nullptr ? QString() : splash->ui.lblStatus->text());
  }
  TfrmStartUp* splash = nullptr;
  std::deque<Button> answers;
  std::vector<QString> titles, texts, statuses;
};

// The splash with the fake update library of its own folder.
class UpdateStep : public ::testing::Test {
 protected:
  // The loader looks in the fake library's folder, so the path needs the trailing slash. Only
  // process 1 exists, so no copy is found.
  UpdateStep() : loader_(LUMERO_FAKE_UPDATE_FOLDER "/") {
    processes_.processes = {{1, "/opt/app/lumero"}};
    settingsPath_ = dir_.filePath(QStringLiteral("lumero.cfg")).toStdString();
  }

  // Each call overwrites the whole file with one SETTINGS element holding the given body.
  void Settings(const std::string& body) {
    std::ofstream(settingsPath_) << "<?xml version=\"1.0\"?>\n<SETTINGS>" << body << "</SETTINGS>\n";
  }
  // Runs the splash over the script; its modal result.
  int Run(const std::string& script, QStringList arguments = {}, ISecretStore* secrets = nullptr) {
    // The library is loaded here so its script can be set before the splash loads it through the
    // same loader.
    void* library = loader_.Load(kUpdateLibrary);
    EXPECT_NE(library, nullptr) << "the fake update library is built beside the tests";
    // -1 is no dialog result, so a missing library fails every comparison with Accepted or
    // Rejected.
    if (library == nullptr) return -1;
    reinterpret_cast<void (*)(const char*)>(loader_.Symbol(library, "FakeUpdateSetScript"))(script.c_str());
    TfrmStartUp splash(settingsPath_, "/opt/app/lumero", processes_, loader_, prompt_, shell_, std::move(arguments),
                       secrets);
    prompt_.splash = &splash;
    splash.timerUpdate.start(0);
    const int result = splash.exec();
    prompt_.splash = nullptr;
    return result;
  }
  std::string Journal() {
    return reinterpret_cast<const char* (*)()>(loader_.Symbol(loader_.Load(kUpdateLibrary), "FakeUpdateJournal"))();
  }

  QTemporaryDir dir_;
  std::string settingsPath_;
  test::FakeProcesses processes_;
  FolderLibraryLoader loader_;
  StatusPrompt prompt_;
  test::RecordingShell shell_;
};

// This is the library's first journal line when the proxy box is unticked: the default https
// address and two "(null)" fields.
const std::string kStart = "start https://www.orvane.ru/PelidorUpdate/2.0/update.cgi|(null)|(null)\n";

// A library entry with no symbols must not stop the start, and the status must never reach the
// version check. In the loop, both an absent and a 0 strAutoUpdate leave the journal empty even
// with an error script, which shows the library was never started.
TEST_F(UpdateStep, ALibraryWithoutItsEntryOrAnUpdateSwitchedOffGoesOnToANormalStart) {
  test::FakeLoader withoutEntry;
  withoutEntry.libraries[kUpdateLibrary] = {};
  test::RecordingPrompt prompt;
  TfrmStartUp splash(settingsPath_, "/opt/app/lumero", processes_, withoutEntry, prompt, shell_, {});
  splash.timerUpdate.start(0);
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  EXPECT_NE(splash.ui.lblStatus->text(), QStringLiteral("Checking for new version..."));

  for (const std::string& body : {std::string(), std::string("<strAutoUpdate>0</strAutoUpdate>")}) {
    Settings(body);
    EXPECT_EQ(Run("result 2|boom"), QDialog::Accepted) << body;
    EXPECT_EQ(Journal(), "") << "the library is never started: " << body;
    EXPECT_TRUE(prompt_.texts.empty());
  }
}

// The library's own thread reports while the library waits for it on the
// GUI thread: the report is queued, never waited on, and shown before the next question.
TEST_F(UpdateStep, ProgressFromAnyThreadShowsTheFileAndItsKilobytes) {
  // The four answers become "answer 1", "0", "1", "1" in the journal, so Yes is sent as 1 and No
  // as 0.
  Settings("<strAutoUpdate>1</strAutoUpdate>");
  prompt_.answers = {IPrompt::Yes, IPrompt::No, IPrompt::Yes, IPrompt::Yes};
  EXPECT_EQ(Run("progress a.dll|0\nquestion q1\nprogress |5000\nprogress b.dll|300\nquestion q2\n"
                "thread-progress c.dll|0\nquestion q3\nthread-progress |20480\nquestion q4\nresult 1|fine"),
            QDialog::Accepted);
  // 5000 bytes show as 4Kb (5000/1024 rounded down) and 20480 as 20Kb. At q2 the label still names
  // a.dll, so "b.dll|300" did not change it. The reports from the library's thread (c.dll) are
  // visible by the next question.
  EXPECT_EQ(prompt_.statuses,
            (std::vector<QString>{QStringLiteral("Updating file '%1'...").arg(OutsideText(QStringLiteral("a.dll"))),
                                  QStringLiteral("Download file '%1' : 4Kb").arg(OutsideText(QStringLiteral("a.dll"))),
                                  QStringLiteral("Updating file '%1'...").arg(OutsideText(QStringLiteral("c.dll"))),
                                  QStringLiteral("Download file '%1' : 20Kb").arg(OutsideText(QStringLiteral("c.dll")))}));
  EXPECT_EQ(prompt_.texts, (std::vector<QString>{OutsideText(QStringLiteral("q1")), OutsideText(QStringLiteral("q2")),
                                                 OutsideText(QStringLiteral("q3")), OutsideText(QStringLiteral("q4"))}));
  EXPECT_EQ(prompt_.titles.front(), QStringLiteral("Question"));
  EXPECT_EQ(Journal(), kStart + "answer 1\nanswer 0\nanswer 1\nanswer 1\n");
}

// Among the shown values, 1 answers Yes and 5 answers No without a box. -1, 10 and a missing
// element leave the question to the user, whose No is sent as 0.
TEST_F(UpdateStep, TheUpdateActionAnswersQuestionsOrLeavesThemToTheUser) {
  const struct {
    std::string element;
    bool asked;
    std::string answer;
  } cases[] = {
      {"<cbxUpdateAction>1</cbxUpdateAction>", false, "1"},
      {"<cbxUpdateAction>5</cbxUpdateAction>", false, "0"},
      {"<cbxUpdateAction>-1</cbxUpdateAction>", true, "0"},
      {"<cbxUpdateAction>10</cbxUpdateAction>", true, "0"},
      {"", true, "0"},
  };
  for (const auto& c : cases) {
    Settings("<strAutoUpdate>1</strAutoUpdate>" + c.element);
    prompt_.texts.clear();
    prompt_.answers = {IPrompt::No};
    // The queue is refilled each pass, so an unasked case leaves its No unused.
    EXPECT_EQ(Run("question Replace a.dll?\nresult 0"), QDialog::Accepted) << c.element;
    EXPECT_EQ(prompt_.texts.size(), c.asked ? 1u : 0u) << c.element;
    EXPECT_EQ(Journal(), kStart + "answer " + c.answer + "\n") << c.element;
  }
}

// No to the error box ends the splash Rejected, and Yes goes on Accepted. An empty text, with or
// without the separator, shows no box and goes on.
TEST_F(UpdateStep, AnErrorWithATextAsksWhetherToGoOnWithTheOldVersion) {
  Settings("<strAutoUpdate>1</strAutoUpdate>");
  prompt_.answers = {IPrompt::No};
  EXPECT_EQ(Run("result 2|no space left"), QDialog::Rejected);
  ASSERT_EQ(prompt_.texts.size(), 1u);
  EXPECT_EQ(prompt_.titles[0], QStringLiteral("Update Error"));
  EXPECT_EQ(prompt_.texts[0], QStringLiteral("Error while updating program.\n") + OutsideText(QStringLiteral("no space left")) +
                                  QStringLiteral("\nDo you want to continue work with old version of the program?"));

  prompt_.answers = {IPrompt::Yes};
  EXPECT_EQ(Run("result 2|no space left"), QDialog::Accepted);
  EXPECT_EQ(prompt_.texts.size(), 2u);
  for (const char* script : {"result 2|", "result 2"}) {
    EXPECT_EQ(Run(script), QDialog::Accepted) << script;
    EXPECT_EQ(prompt_.texts.size(), 2u) << "no box for an empty text: " << script;
  }
  EXPECT_TRUE(shell_.started.empty());
}

// Result 3 starts the program again with its argument and its folder, as the shell records them
// joined by "|". The restart is marked with process 1, this copy, and this copy ends Rejected.
TEST_F(UpdateStep, ARestartStartsTheProgramAgainWithItsArgumentsAndEndsThisCopy) {
  Settings("<strAutoUpdate>1</strAutoUpdate>");
  EXPECT_EQ(Run("result 3", {QStringLiteral("/home/u/my settings.cfg")}), QDialog::Rejected);
  EXPECT_EQ(shell_.started, (std::vector<QString>{QStringLiteral("/opt/app/lumero|/home/u/my settings.cfg|/opt/app/")}));
  EXPECT_EQ(TakeRestartedFrom(), 1u) << "the new copy learns whom to wait for";
  EXPECT_TRUE(prompt_.texts.empty());
}

// A ticked box with no user gives empty fields, while an unticked one gives kStart even with a
// user. An http address leaves the journal empty, so the library never starts.
TEST_F(UpdateStep, TheProxyIsPassedOnlyWhenItsBoxIsTickedAndOnlyAnHttpsAddressIsUsed) {
  const struct {
    std::string settings, start;
  } cases[] = {
      {"<chkUseProxyAuth>1</chkUseProxyAuth>", "start https://www.orvane.ru/PelidorUpdate/2.0/update.cgi||\n"},
      {"<chkUseProxyAuth>1</chkUseProxyAuth><txtProxyAuthUser>pu</txtProxyAuthUser>"
       "<txtProxyAuthPasswd>czNjcjN0</txtProxyAuthPasswd><txtUpdateUrl>https://u.example/x.cgi</txtUpdateUrl>",
       "start https://u.example/x.cgi|pu|s3cr3t\n"},
      {"<chkUseProxyAuth>0</chkUseProxyAuth><txtProxyAuthUser>pu</txtProxyAuthUser>", kStart},
      {"<txtUpdateUrl>http://u.example/x.cgi</txtUpdateUrl>", ""},
  };
  for (const auto& c : cases) {
    Settings("<strAutoUpdate>1</strAutoUpdate>" + c.settings);
    EXPECT_EQ(Run("result 0"), QDialog::Accepted) << c.settings;
    EXPECT_EQ(Journal(), c.start) << c.settings;
  }
}

// The proxy's password is asked of the secret store only for an update that
// runs through the proxy, and the splash's loop runs while the store answers
// (a locked keyring's prompt may wait for the user).
TEST_F(UpdateStep, TheProxyPasswordIsAskedOfTheSecretStoreOnlyForAnUpdateThroughTheProxy) {
  // Reads are held, so any read made shows up in HeldReads. The three bodies have updates off, the
  // proxy unticked, and an http address.
  test::MemorySecretStore secrets;
  secrets.secrets[SecretScopeOf(settingsPath_) + QStringLiteral("#txtProxyAuthPasswd")] = QStringLiteral("s3cr3t");
  secrets.holdReads = true;
  const std::string proxy = "<chkUseProxyAuth>1</chkUseProxyAuth><txtProxyAuthUser>pu</txtProxyAuthUser>";
  for (const std::string& body : {"<strAutoUpdate>0</strAutoUpdate>" + proxy,
                                  std::string("<strAutoUpdate>1</strAutoUpdate><txtProxyAuthUser>pu</txtProxyAuthUser>"),
                                  "<strAutoUpdate>1</strAutoUpdate><txtUpdateUrl>http://u.example/</txtUpdateUrl>" +
                                      proxy}) {
    Settings(body);
    EXPECT_EQ(Run("result 0", {}, &secrets), QDialog::Accepted) << body;
    EXPECT_EQ(secrets.HeldReads(), 0u) << "the store was asked: " << body;
  }

  Settings("<strAutoUpdate>1</strAutoUpdate>" + proxy);
  int ticks = 0;
  std::string journalWhileAsked = "-";
  QTimer answer;
  // The store is answered at the first 10 ms tick from the fifth on that finds a read waiting.
  // These ticks show the loop ran while the read waited, and the journal is taken just before the
  // answer.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    ++ticks;
    if (secrets.HeldReads() == 0 || ticks < 5) return;
    journalWhileAsked = Journal();
    secrets.AnswerHeldReads();
  });
  answer.start(10);
  EXPECT_EQ(Run("result 0", {}, &secrets), QDialog::Accepted);
  EXPECT_EQ(journalWhileAsked, "") << "the library waits for the password";
  EXPECT_EQ(Journal(), "start https://www.orvane.ru/PelidorUpdate/2.0/update.cgi|pu|s3cr3t\n");
}

// DeliverGuarded returns what the callable returns. An escaping exception returns false and shows
// one box. A standard exception's message is added after the line, while a thrown int adds
// nothing.
TEST(GuardedApplication, AnEscapingExceptionIsShownAndTheProgramGoesOn) {
  test::RecordingPrompt prompt;
  EXPECT_TRUE(DeliverGuarded([] { return true; }, prompt));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("disk full"); }, prompt));
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 42; }, prompt));
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[0].text,
            QStringLiteral("An exception has been occured in main VCL thread.\n") + OutsideText(QStringLiteral("disk full")));
  EXPECT_EQ(prompt.shown[1].text, QStringLiteral("An exception has been occured in main VCL thread.\n"));
}

}  // namespace
}  // namespace lumero
