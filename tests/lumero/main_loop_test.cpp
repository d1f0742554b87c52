// The program's course with real message boxes: a box answered while the
// window is in the tray ends nothing, only the exit question does; questions
// that come by themselves are asked one after the other; an exception outside
// the event loop is shown and the program ends with 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "forms/desktop_prompt.h"
#include "forms/guarded_application.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/main_loop.h"
#include "forms/settings_form.h"
#include "logic/text/outside_text.h"
#include "logic/system/end_signals.h"
#include "memory_digest_store.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

const QString kExitQuestion = QStringLiteral("Do you really want to exit?");
const QString kChangePassword = QStringLiteral("Изменить Пароль?");
const QString kNewsQuestion = QStringLiteral("В разделе News (Новости) произошли обновления.\nХотите просмореть?");
const QString kFolderQuestion = QStringLiteral("Do you want select a directory with Metastock Data files for update it?");

// Ends the event loop with a failure when a test's course does not end within
// 30 s; gone with the test, so it never ends a later test's loop.
class LoopGuard {
 public:
  explicit LoopGuard(const char* what) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [what] {
      ADD_FAILURE() << what << " did not end";
      QCoreApplication::exit(7);
    });
    timer_.start(30000);
  }

 private:
  QTimer timer_;
};

class MainLoop : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    libraries_.feeder = &feeder_;
    libraries_.group = &group_;
    test::FakeLibraries::Current() = &libraries_;
    loader_.AddBoth();
    folder_ = dir_.path().toStdString() + "/";
    settingsPath_ = folder_ + "lumero.cfg";
    std::ofstream(folder_ + "servers.xml") << "<list><s>http://a</s></list>";
  }
  void TearDown() override { test::FakeLibraries::Current() = nullptr; }

  // A window whose boxes are real message boxes; its timer minutes last 20 ms.
  std::unique_ptr<TfrmMain> Make(const std::string& settings) {
    std::ofstream(settingsPath_) << "<SETTINGS><txtLogin>demo</txtLogin>" << settings << "</SETTINGS>";
    MainWindowServices services = Services(loader_, settingsPath_, folder_);
    services.prompt = &desktop_;
    services.newsDigest = &digest_;
    services.minuteMs = 20;
    auto window = std::make_unique<TfrmMain>(services);
    window->FormCreate();
    return window;
  }
  test::RecordingGelvo& Gelvo() { return libraries_.gelvo; }

  QTemporaryDir dir_;
  std::string folder_, settingsPath_;
  test::FakeLibraries libraries_;
  test::Journal journal_;
  test::RecordingFeeder feeder_{journal_, dir_.path().toStdString() + "/lumero.cfg"};
  test::EmptyGroup group_;
  test::FakeLoader loader_;
  test::MemoryDigestStore digest_;
  DesktopPrompt desktop_;
};

TEST_F(MainLoop, BoxesAnsweredWhileTheWindowIsInTheTrayEndNothingAndExitEndsInItsOrder) {
  auto window = Make("<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>1</updownUpdateTimerInterval>");
  test::BoxAnswerer boxes;
  boxes.answers = {{kChangePassword, QMessageBox::No}, {kExitQuestion, QMessageBox::Yes}};
  int timerRuns = 0;
  QObject::connect(&window->timerUpdateHistory, &QTimer::timeout, [&] { ++timerRuns; });

  // Inside the loop: the window goes to the tray, then boxes come by themselves.
  QTimer::singleShot(0, [&] {
    window->ui.actConnect->trigger();
    window->HideToTray();
    window->hide();  // what the tray does where the desktop has one
    Gelvo().callback->OnAuthorization(3);
  });
  int runsAtLastBox = -1;
  QTimer step;
  step.setInterval(20);
  QObject::connect(&step, &QTimer::timeout, [&] {
    if (test::BoxAnswerer::Open() > 0) return;
    if (boxes.boxes.size() == 1) {
      EXPECT_FALSE(window->isVisible());
      window->OnHttpError(1, "InternetReadFile error: 12002");
    } else if (boxes.boxes.size() == 2 && runsAtLastBox < 0) {
      runsAtLastBox = timerRuns;
    } else if (runsAtLastBox >= 0 && timerRuns >= runsAtLastBox + 3) {
      step.stop();
      window->ui.actExit->trigger();
    }
  });
  step.start();
  const LoopGuard guard("the steps");

  EXPECT_EQ(RunMainWindow(*window), 0);
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{kChangePassword, QStringLiteral("Error code 1:\nInternetReadFile error: 12002"),
                                                 kExitQuestion}));
  for (const auto& box : boxes.boxes) EXPECT_EQ(box.owner, nullptr) << "no box hides with the window";
  EXPECT_TRUE(window->closed) << "only the exit question ends the loop";
  EXPECT_GE(timerRuns, runsAtLastBox + 3) << "the update timer went on firing";
  const std::vector<std::string> end(Gelvo().calls.end() - 3, Gelvo().calls.end());
  EXPECT_EQ(end, (std::vector<std::string>{"SetCallBack null", "Stop", "Release"}));
  EXPECT_EQ(journal_.size(), 1u) << "the feeder runs until the window goes";
  std::remove(settingsPath_.c_str());
  window.reset();
  EXPECT_EQ(journal_, (std::vector<std::string>{"feeder SetCallback", "feeder Stop", "feeder Release"}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(settingsPath_)));
}

// The requests to end that come from outside (SIGTERM, SIGINT, SIGHUP, and
// the desktop session's end, which is Qt's quit) while a save waits for the
// secret store (a prompt nobody answers): the program ends as a confirmed
// Exit does, without asking, and the end's save writes what the user
// confirmed, the password the store did not take in base64.
TEST_F(MainLoop, ASignalOrTheSessionsEndEndsTheProgramAsExitDoesWithoutAsking) {
  struct Case {
    const char* name;
    int signal;  // 0: Qt's quit
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP}, Case{"quit", 0}}) {
    SCOPED_TRACE(c.name);
    // Whatever started the tests may have had these ignored.
    for (const int end : {SIGTERM, SIGINT, SIGHUP}) std::signal(end, SIG_DFL);
    EndSignals ends(nullptr);
    auto window = Make("");
    ends.SetReceiver([&](int) { window->EndWithoutAsking(); });
    secrets_.holdWrites = true;
    secrets_.waitLimits.clear();
    test::BoxAnswerer boxes;
    boxes.answers = {{kExitQuestion, QMessageBox::No}};  // a question would keep the program running
    QTimer::singleShot(0, [&] {
      test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
        settings.ui.txtLogin->setText(QStringLiteral("client"));
        settings.ui.txtPassword->setText(QStringLiteral("пароль"));
        settings.ui.cmdOk->click();
      });
      window->ui.actSettings->trigger();
      QTimer::singleShot(50, [&] {
        if (c.signal != 0)
          ::kill(::getpid(), c.signal);
        else
          QCoreApplication::quit();
      });
    });
    const LoopGuard guard("the program");

    EXPECT_EQ(RunMainWindow(*window), 0);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts().front().toStdString();
    EXPECT_TRUE(window->closed);
    EXPECT_EQ(secrets_.HeldWrites(), 1u) << "the save still waited for the store";
    ASSERT_FALSE(Gelvo().calls.empty());
    EXPECT_EQ(Gelvo().calls.back(), "Release");
    window.reset();
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
    EXPECT_STREQ(saved.child("SETTINGS").child_value("txtLogin"), "client");
    EXPECT_STREQ(saved.child("SETTINGS").child_value("txtPassword"), "7+Dw7uv8");
    EXPECT_EQ(secrets_.waitLimits, (std::vector<std::chrono::milliseconds>{TfrmMain::kExitStoreWait}));
    EXPECT_EQ(journal_.back(), "feeder Release");
    secrets_.AnswerHeldWrites(ISecretStore::Result::unavailable);
    journal_.clear();
  }
}

// The desktop's session is saved (it may end next): what the user confirmed
// is written at once, the store waiting a moment at most; the program goes on.
TEST_F(MainLoop, TheSessionsSaveWritesTheSettingsAtOnce) {
  auto window = Make("");
  secrets_.holdWrites = true;
  test::WhenShown<TfrmSettings>([](TfrmSettings& settings) {
    settings.ui.txtLogin->setText(QStringLiteral("client"));
    settings.ui.txtPassword->setText(QStringLiteral("пароль"));
    settings.ui.cmdOk->click();
  });
  window->ui.actSettings->trigger();
  window->CommitSettings();
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(settingsPath_.c_str()));
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtLogin"), "client");
  EXPECT_STREQ(saved.child("SETTINGS").child_value("txtPassword"), "7+Dw7uv8") << "the store did not take it in time";
  EXPECT_FALSE(window->closed);
  EXPECT_EQ(secrets_.waitLimits, (std::vector<std::chrono::milliseconds>{TfrmMain::kExitStoreWait}));
}

TEST_F(MainLoop, AWindowClosedDuringItsCreationIsNotShownAndEndsTheProgram) {
  loader_.libraries.erase(kGelvoLibrary);
  test::BoxAnswerer boxes;
  boxes.answers = {{kExitQuestion, QMessageBox::Yes}};
  auto window = Make("");
  boxes.onShown = [&](const test::BoxAnswerer::Box&) { EXPECT_FALSE(window->isVisible()) << "not shown behind them"; };
  EXPECT_EQ(RunMainWindow(*window), 0);
  EXPECT_TRUE(window->closed);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{QStringLiteral("Cannot found file 'libGelvo.so' not found!"), kExitQuestion}));
}

TEST_F(MainLoop, QuestionsThatComeByThemselvesAreAskedOneAfterTheOther) {
  const std::string page = "<html><body><!--NEWS-->news</body></html>";
  for (const bool newsFirst : {true, false}) {
    SCOPED_TRACE(newsFirst ? "news first" : "first login first");
    digest_.digest.clear();
    auto window = Make("");
    window->show();
    window->ui.actConnect->trigger();
    ConnectionController& connection = *window->connection();
    const auto login = [&] { connection.OnGelvoAuthorization(connection.CurrentConnection(), 1); };
    const auto news = [&] {
      window->OnHttpData(page);
      window->OnHttpData("");
    };
    test::BoxAnswerer boxes;
    boxes.answers = {{kNewsQuestion, QMessageBox::No}, {kFolderQuestion, QMessageBox::No}};
    boxes.holdMs = 300;  // time for the second one to open on top, were it not held back
    bool secondSent = false;
    boxes.onShown = [&](const test::BoxAnswerer::Box&) {
      if (secondSent) return;
      secondSent = true;
      if (newsFirst)
        login();
      else
        news();
    };
    if (newsFirst)
      news();
    else
      login();
    ASSERT_TRUE(test::PumpUntil([&] { return boxes.boxes.size() == 2 && test::BoxAnswerer::Open() == 0; }, 10000));
    EXPECT_EQ(boxes.Texts(), newsFirst ? (std::vector<QString>{kNewsQuestion, kFolderQuestion})
                                       : (std::vector<QString>{kFolderQuestion, kNewsQuestion}));
    EXPECT_EQ(boxes.mostOpen, 1) << "never one on top of the other";
    for (const auto& box : boxes.boxes) EXPECT_EQ(box.owner, window.get()) << "owned by the window on screen";
    boxes.answers = {{kExitQuestion, QMessageBox::Yes}};
    window->close();
    ASSERT_TRUE(test::PumpUntil([&] { return window->closed; }, 10000));
  }
}

// Whether a window is centred on another. Qt places a dialog allowing for a
// window manager's frame; where there is none it takes one of 10 by 40
// pixels, so the centres may lie that far apart.
bool CentredOn(const QRect& inner, const QRect& outer) {
  const QPoint off = inner.center() - outer.center();
  return std::abs(off.x()) <= 12 && std::abs(off.y()) <= 42;
}

TEST_F(MainLoop, AFirstStartWithoutALoginAsksOverTheMainWindowOnScreen) {
  std::ofstream(settingsPath_) << "<SETTINGS><chkAutoConnect>1</chkAutoConnect></SETTINGS>";
  MainWindowServices services = Services(loader_, settingsPath_, folder_);
  services.prompt = &desktop_;
  TfrmMain window(services);
  window.FormCreate();
  ASSERT_TRUE(window.settingsDialog->ui.txtLogin->text().isEmpty());

  test::BoxAnswerer boxes;
  boxes.answers = {{kExitQuestion, QMessageBox::Yes}};
  // The main window as it stands when each question comes.
  struct Seen {
    bool onScreen = false;
    QRect window, question;
  };
  std::vector<Seen> seen;
  const auto look = [&](const QRect& question) {
    seen.push_back({window.windowHandle() != nullptr && window.windowHandle()->isExposed(), window.frameGeometry(),
                    question});
  };
  boxes.onShown = [&](const test::BoxAnswerer::Box& box) {
    if (box.text == QStringLiteral("Please set up login and password!")) look(box.geometry);
  };
  test::WhenShown<TfrmSettings>([&](TfrmSettings& settings) {
    look(settings.frameGeometry());
    if (QScreen* screen = window.screen()) {
      EXPECT_TRUE(screen->grabWindow(0).save(QStringLiteral(LUMERO_TEST_PICTURES "/first_start_settings.png")));
    }
    EXPECT_EQ(settings.ui.pctrlSettings->currentWidget(), settings.ui.tsConnection);
    settings.ui.cmdCancel->click();
    QTimer::singleShot(0, &window, [&] { window.close(); });
  });
  const LoopGuard guard("the first start");

  EXPECT_EQ(RunMainWindow(window), 0);
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{QStringLiteral("Please set up login and password!"), kExitQuestion}));
  ASSERT_EQ(seen.size(), 2u) << "the box, then the settings";
  ASSERT_NE(window.screen(), nullptr);
  EXPECT_TRUE(CentredOn(seen[0].window, window.screen()->availableGeometry())) << "the main window is centred";
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.onScreen) << "the main window is on screen first";
    EXPECT_TRUE(CentredOn(s.question, s.window)) << "centred on the main window";
  }
}

// At the first connect after a login was typed, a notice, the news question
// and the data-folder question all come within moments: one box at a time,
// in the order they came, and a box that comes while a question is open
// waits for its answer (its OK would do nothing under the question).
TEST_F(MainLoop, ANoticeAndTwoQuestionsShowOneAtATimeInTheOrderTheyCame) {
  const std::string page = "<html><body><!--NEWS-->news</body></html>";
  const QString notice = QStringLiteral("Error code 7:\nCould not connect to the news host");
  for (const bool noticeFirst : {true, false}) {
    SCOPED_TRACE(noticeFirst ? "the notice first" : "the notice while the question is open");
    digest_.digest.clear();
    auto window = Make("");
    window->show();
    window->ui.actConnect->trigger();
    ConnectionController& connection = *window->connection();
    const auto login = [&] { connection.OnGelvoAuthorization(connection.CurrentConnection(), 1); };
    const auto tell = [&] { window->OnHttpError(7, "Could not connect to the news host"); };
    test::BoxAnswerer boxes;
    boxes.answers = {{kNewsQuestion, QMessageBox::No}, {kFolderQuestion, QMessageBox::No}};
    boxes.holdMs = 300;  // time for another one to open on top, were it not held back
    if (noticeFirst) {
      tell();
      window->OnHttpData(page);
      window->OnHttpData("");
      login();
    } else {
      boxes.onShown = [&](const test::BoxAnswerer::Box& box) {
        if (box.text == kFolderQuestion) tell();
      };
      login();
    }
    const std::size_t expected = noticeFirst ? 3 : 2;
    ASSERT_TRUE(test::PumpUntil([&] { return boxes.boxes.size() == expected && test::BoxAnswerer::Open() == 0; },
                                10000));
    EXPECT_EQ(boxes.Texts(), noticeFirst ? (std::vector<QString>{notice, kNewsQuestion, kFolderQuestion})
                                         : (std::vector<QString>{kFolderQuestion, notice}));
    EXPECT_EQ(boxes.mostOpen, 1) << "never one on top of the other";
    boxes.answers = {{kExitQuestion, QMessageBox::Yes}};
    window->close();
    ASSERT_TRUE(test::PumpUntil([&] { return window->closed; }, 10000));
  }
}

// While a box of the program is open, a window outside the main window (as
// the tray's icon is) takes the user's clicks, and the tray menu's Update
// History begins a run through the one gate: its selection waits for the box.
TEST_F(MainLoop, TheTrayWorksWhileABoxIsOpenAndItsRunWaitsItsTurn) {
  auto window = Make("");
  window->show();
  QPushButton trayIcon(QStringLiteral("tray"));  // a top-level window of the program's own, as the tray icon's
  trayIcon.show();
  bool clicked = false;
  QObject::connect(&trayIcon, &QPushButton::clicked, [&] { clicked = true; });
  test::BoxAnswerer boxes;
  boxes.holdMs = 600000;
  bool selectionWaited = false;
  boxes.onShown = [&](const test::BoxAnswerer::Box& box) {
    if (box.text != kExitQuestion) return;
    // Through the window system, as a click comes: a window a modal box blocks takes none.
    QTest::mouseClick(trayIcon.windowHandle(), Qt::LeftButton, {}, trayIcon.rect().center());
    QMenu& tray = *window->ppmTray;
    tray.popup(QPoint(10, 10));
    QAction* update = tray.findChild<QAction*>(QStringLiteral("treyMenuUpdateHistory"));
    QTest::mouseClick(&tray, Qt::LeftButton, {}, tray.actionGeometry(update).center());
    selectionWaited = window->historyRun()->InProgress() && window->historyRun()->Phase() == RunPhase::selecting;
    boxes.answers[kExitQuestion] = QMessageBox::No;
    boxes.holdMs = 0;
  };
  // The selection's turn comes once the box is answered.
  bool selectionShown = false;
  test::WhenShown<TfrmSelectUpdateItems>([&](TfrmSelectUpdateItems& selection) {
    selectionShown = true;
    EXPECT_EQ(test::BoxAnswerer::Open(), 0) << "the box was answered first";
    selection.ui.cmdCancel->click();
  });
  window->ui.actExit->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return !boxes.boxes.empty() && test::BoxAnswerer::Open() == 0; }, 10000));
  EXPECT_TRUE(clicked) << "the tray's own window took the click";
  EXPECT_TRUE(selectionWaited) << "the run began, its selection waiting for the box";
  EXPECT_FALSE(window->closed);
  ASSERT_TRUE(test::PumpUntil([&] { return selectionShown && !window->historyRun()->InProgress(); }, 10000));
  window->exitConfirmed = true;
  window->close();
}

TEST_F(MainLoop, AnExceptionOutsideTheEventLoopIsShownAndTheProgramEndsWithZero) {
  // The window's creation meets an exception: a loader that cannot map the library.
  class ThrowingLoader final : public ILibraryLoader {
   public:
    void* Load(const std::string& file) override {
      if (file == kGelvoLibrary) throw std::runtime_error("libGelvo.so: cannot map segment");
      return nullptr;
    }
    void* Symbol(void*, const char*) override { return nullptr; }
  } throwing;
  std::ofstream(settingsPath_) << "<SETTINGS/>";
  const auto program = [&] {
    TfrmMain window(Services(throwing, settingsPath_, folder_));
    window.FormCreate();
    return RunMainWindow(window);
  };
  EXPECT_EQ(RunGuarded(program, prompt_), 0);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].kind, IPrompt::Kind::error);
  EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("Lumero"));
  EXPECT_EQ(prompt_.shown[0].text, OutsideText(QStringLiteral("libGelvo.so: cannot map segment")));

  EXPECT_EQ(RunGuarded([]() -> int { throw 42; }, prompt_), 0);
  ASSERT_EQ(prompt_.shown.size(), 2u);
  EXPECT_EQ(prompt_.shown[1].text, QString()) << "another kind shows with an empty message";
  EXPECT_EQ(RunGuarded([] { return 3; }, prompt_), 3);
  EXPECT_EQ(prompt_.shown.size(), 2u);
}

}  // namespace
}  // namespace lumero
