// The program's real message boxes where the user looks: a dialog's own box
// shows over it at once while the program's boxes wait for the dialog; the
// window shown again from the tray, or its exit asked, brings its open box to
// the front, and the box takes the clicks. On Xvfb (with or without a window
// manager) the window found at a point is the X server's, and clicks go to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "forms/main_form.h"
#include "forms/search_form.h"
#include "pump_until.h"
#include "window_seams.h"

namespace lumero {
namespace {

constexpr int kWaitMs = 10000;
const QString kTooShort = QStringLiteral("Ошибка! В строке поиска должно быть не менее 3 символов");
const QString kCreated = QStringLiteral("MetaStock Data File has been successfully created!");
const QString kNewsFailed = QStringLiteral("Error code 7:\nCould not connect to the news host");
const QString kChangePassword = QStringLiteral("Изменить Пароль?");
const QString kExitQuestion = QStringLiteral("Do you really want to exit?");

bool OnX() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

std::vector<QMessageBox*> OpenBoxes() {
  std::vector<QMessageBox*> open;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) open.push_back(box);
  return open;
}

// The box on screen with that text, once the window system shows it; null when none does.
QMessageBox* WaitForBox(const QString& text) {
  QMessageBox* found = nullptr;
  test::PumpUntil(
      [&] {
        for (QMessageBox* box : OpenBoxes())
          if (box->text() == text && box->windowHandle() != nullptr && box->windowHandle()->isExposed()) found = box;
        return found != nullptr;
      },
      kWaitMs);
  return found;
}

// The window the user sees at the widget's centre: on an X server the one
// its stacking shows there, elsewhere the widget's own.
QWindow* WindowSeenAt(QWidget* widget) {
  const QPoint centre = widget->mapToGlobal(widget->rect().center());
  if (OnX()) return QGuiApplication::topLevelAt(centre);
  return widget->window()->windowHandle();
}

// Clicks the widget's centre as the user does, once its window is seen
// there: the click goes to the window seen, which takes it only while no
// modal window blocks it.
void ClickAsSeen(QWidget* widget) {
  QWindow* seen = nullptr;
  ASSERT_TRUE(
      test::PumpUntil([&] { return (seen = WindowSeenAt(widget)) == widget->window()->windowHandle(); }, kWaitMs));
  const QPoint centre = widget->mapToGlobal(widget->rect().center());
  QTest::mouseClick(seen, Qt::LeftButton, {}, seen->mapFromGlobal(centre));
}

// Whether the box is the window seen over its centre and the active one; on
// an X server both come from the window system, so they are waited for.
bool InFront(QMessageBox* box) {
  return test::PumpUntil(
      [box] {
        return box->isVisible() && WindowSeenAt(box) == box->windowHandle() && QApplication::activeWindow() == box;
      },
      kWaitMs);
}

void SaveScreen(QWidget& on, const char* file) {
  if (QScreen* screen = on.screen()) {
    EXPECT_TRUE(screen->grabWindow(0).save(QStringLiteral(LUMERO_TEST_PICTURES "/") + QLatin1String(file)));
  }
}

class BoxesOnScreen : public ::testing::Test, protected test::FakeWindowWorld {
 protected:
  BoxesOnScreen() { WriteSettings("<txtLogin>demo</txtLogin>"); }

  // A window whose boxes are real message boxes, on screen.
  std::unique_ptr<TfrmMain> Show() {
    MainWindowServices services = Services(loader_, settingsPath_, folder_);
    services.prompt = &desktop_;
    auto window = std::make_unique<TfrmMain>(services);
    window->FormCreate();
    window->resize(761, 605);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  void Exit(TfrmMain& window) {
    window.ui.actExit->trigger();
    if (QMessageBox* question = WaitForBox(kExitQuestion)) question->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(test::PumpUntil([&] { return window.closed; }, kWaitMs));
  }

  DesktopPrompt desktop_;
};

int CreatedFine(const char*, const char*, const char*, char, int) { return 1; }

// In the search form (Ctrl+F): too short a code, and Create MetaStock
// Datafile from a found code with its Ok. Each box shows over the search
// form while it is open and blocks it, one at a time; a box of the program
// that comes meanwhile waits until the search form is closed.
TEST_F(BoxesOnScreen, ADialogsOwnBoxesShowOverItAtOnceAndTheProgramsWaitForItsEnd) {
  auto window = Show();
  window->pCreateMetastockDataFile = reinterpret_cast<void*>(&CreatedFine);
  struct Seen {
    QWidget* owner = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool formOpen = false;
    bool inFront = false;
  };
  Seen tooShort, created;
  bool secondSearchTaken = true;
  std::size_t boxesBeforeClose = 0;
  const auto see = [&](QMessageBox* box, TfrmSearchInstrument& form, Seen& seen) {
    seen = {box->parentWidget(), box->windowModality(), form.isVisible(), InFront(box)};
  };
  test::WhenShown<TfrmSearchInstrument>([&](TfrmSearchInstrument& form) {
    if (!QTest::qWaitForWindowExposed(&form)) ADD_FAILURE() << "the search form did not show";
    form.ui.txtByCode->setText(QStringLiteral("sb"));
    ClickAsSeen(form.ui.cmdSearch);
    QMessageBox* box = WaitForBox(kTooShort);
    if (box == nullptr) {
      form.reject();
      return;
    }
    see(box, form, tooShort);
    // The program's own box, told while the form is open, and a second Search the box blocks.
    window->OnHttpError(7, "Could not connect to the news host");
    ClickAsSeen(form.ui.cmdSearch);
    SaveScreen(form, "search_form_box.png");
    ClickAsSeen(box->button(QMessageBox::Ok));
    QCoreApplication::processEvents();
    secondSearchTaken = !OpenBoxes().empty();

    // A found code, created as a new MetaStock security.
    form.ui.table->setRowCount(1);
    form.ui.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("SBER")));
    form.ui.table->selectRow(0);
    form.ui.actCreateMSFile->setEnabled(true);
    test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& create) {
      create.ui.txtPath->setText(QString::fromStdString(folder_));
      create.ui.txtName->setText(QStringLiteral("Sberbank"));
      create.ui.cmdOk->click();
    });
    form.ui.actCreateMSFile->trigger();
    box = WaitForBox(kCreated);
    if (box == nullptr) {
      form.reject();
      return;
    }
    see(box, form, created);
    SaveScreen(form, "create_result_box.png");
    ClickAsSeen(box->button(QMessageBox::Ok));
    ASSERT_TRUE(test::PumpUntil([] { return OpenBoxes().empty(); }, kWaitMs));
    QCoreApplication::processEvents();
    boxesBeforeClose = OpenBoxes().size();
    ClickAsSeen(form.ui.cmdClose);
  });
  window->ui.actSearch->trigger();

  for (const Seen* seen : {&tooShort, &created}) {
    EXPECT_TRUE(seen->formOpen) << "shown while the search form is open";
    EXPECT_EQ(seen->owner, window->searchForm) << "over the search form";
    EXPECT_EQ(seen->modality, Qt::WindowModal);
    EXPECT_TRUE(seen->inFront);
  }
  EXPECT_FALSE(secondSearchTaken) << "the form takes no click under its box, and the program's box waits";
  EXPECT_EQ(boxesBeforeClose, 0u) << "the program's box waits for the form";
  QMessageBox* later = WaitForBox(kNewsFailed);
  ASSERT_NE(later, nullptr) << "the program's box once the form is closed";
  EXPECT_EQ(later->parentWidget(), window.get());
  later->button(QMessageBox::Ok)->click();
  Exit(*window);
}

// Another program's window over a box, where the user works meanwhile: on
// an X server a program of its own (xmessage), which the window manager
// stacks and focuses as a new window; elsewhere a window of this program.
class OtherProgram {
 public:
  explicit OtherProgram(QMessageBox& box) : box_(box), here_(QStringLiteral("another program")) {}
  ~OtherProgram() { End(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Opens it anew over the box; true once the box is behind it or no longer active.
  bool OverTheBox() {
    const QRect over = box_.frameGeometry().adjusted(-40, -40, 40, 40);
    if (OnX()) {
      End();
      process_.start(QStringLiteral("xmessage"),
                     {QStringLiteral("-geometry"),
                      QStringLiteral("%1x%2+%3+%4").arg(over.width()).arg(over.height()).arg(over.x()).arg(over.y()),
                      QStringLiteral("another program")});
      if (!process_.waitForStarted()) return false;
    } else {
      here_.setGeometry(over);
      here_.show();
      here_.activateWindow();
    }
    return test::PumpUntil(
        [this] { return WindowSeenAt(&box_) != box_.windowHandle() || QApplication::activeWindow() != &box_; },
        kWaitMs);
  }

 private:
  void End() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }

  QMessageBox& box_;
  QProcess process_;
  QPushButton here_;
};

// A question open over the window (a refused login's), the window hidden to
// the tray while the user works in another program over the question, and
// shown again from the tray, or raised and made active: the question is in
// front of the window and takes the click. Exit from the tray while it is
// open brings it to the front again, and the exit question follows its answer.
TEST_F(BoxesOnScreen, TheWindowShownAgainHasItsOpenBoxInFrontAndExitBringsItThere) {
  auto window = Show();
  window->ui.actConnect->trigger();
  libraries_.gelvo.callback->OnAuthorization(3);
  QMessageBox* question = WaitForBox(kChangePassword);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->parentWidget(), window.get());
  OtherProgram other(*question);

  window->HideToTray();
  window->hide();  // what the tray does where the desktop has one
  ASSERT_TRUE(other.OverTheBox());
  window->mnuHideShowClick();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(InFront(question)) << "the question in front of the window shown again";
  SaveScreen(*window, "window_shown_again_box.png");

  // Raised and made active some other way (the task bar, the window manager): the same.
  ASSERT_TRUE(other.OverTheBox());
  window->raise();
  window->activateWindow();
  EXPECT_TRUE(InFront(question)) << "the question in front of the window raised";

  window->HideToTray();
  window->hide();
  ASSERT_TRUE(other.OverTheBox());
  window->ppmTray->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
  EXPECT_TRUE(InFront(question)) << "exit brings the open question to the front";
  EXPECT_EQ(OpenBoxes().size(), 1u) << "the exit question waits for it";

  ClickAsSeen(question->button(QMessageBox::No));
  QMessageBox* exit = WaitForBox(kExitQuestion);
  ASSERT_NE(exit, nullptr) << "the exit question follows";
  ClickAsSeen(exit->button(QMessageBox::Yes));
  EXPECT_TRUE(test::PumpUntil([&] { return window->closed; }, kWaitMs));
}

// What a box's answer sets off may delete that box (the program's boxes
// closed, events let through that delete it) or open another box: the
// answer comes once, after the box is done with its click, for a click on
// each of its buttons.
TEST(DesktopBoxAnswers, AnAnswerThatDeletesItsBoxComesOnceAfterTheClick) {
  struct Case {
    const char* name;
    std::function<void(DesktopBoxes&)> setOff;
  };
  const Case cases[] = {
      {"the boxes closed", [](DesktopBoxes& boxes) { boxes.CloseOpen(); }},
      {"deletes let through",
       [](DesktopBoxes&) { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }},
      {"events let through", [](DesktopBoxes&) { QCoreApplication::processEvents(); }},
      {"another box", [](DesktopBoxes& boxes) {
         boxes.Show(IPrompt::Box{IPrompt::Kind::information, QStringLiteral("t"), QStringLiteral("next"), IPrompt::Ok,
                                 {}, {}},
                    false, nullptr, [](IPrompt::Button) {});
       }},
  };
  for (const Case& c : cases) {
    for (const QMessageBox::StandardButton clicked : {QMessageBox::Yes, QMessageBox::No}) {
      SCOPED_TRACE(std::string(c.name) + (clicked == QMessageBox::Yes ? ", Yes" : ", No"));
      DesktopBoxes boxes;
      std::vector<IPrompt::Button> answers;
      boxes.Show(IPrompt::Box{IPrompt::Kind::question, QStringLiteral("t"), QStringLiteral("asked"),
                              IPrompt::Yes | IPrompt::No, {}, {}},
                 false, nullptr, [&](IPrompt::Button answer) {
                   answers.push_back(answer);
                   c.setOff(boxes);
                 });
      QMessageBox* box = WaitForBox(QStringLiteral("asked"));
      ASSERT_NE(box, nullptr);
      const QPointer<QMessageBox> watched(box);
      box->button(clicked)->click();
      EXPECT_TRUE(answers.empty()) << "not inside the box's own click";
      ASSERT_TRUE(test::PumpUntil([&] { return !answers.empty() && watched.isNull(); }, kWaitMs));
      test::PumpUntil([] { return false; }, 50);
      EXPECT_EQ(answers, (std::vector<IPrompt::Button>{clicked == QMessageBox::Yes ? IPrompt::Yes : IPrompt::No}));
      boxes.CloseOpen();
    }
  }
}

}  // namespace
}  // namespace lumero
