// The search form against a local HTTP server: the table from an answer, the
// actions, a second Search while one runs, failures in the status line, a
// search cut short by the form's end, and the main window's Search action.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "forms/data_file_forms.h"
#include "forms/main_form.h"
#include "forms/search_form.h"
#include "logic/search/search_answer.h"
#include "http_server.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

// Two results, one with a name in the single-byte code page and one with double-escaped quotes.
// This is the body every SearchService answers with until Answer changes it.
const std::string kFound =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<quotes>"
    "<quote id=\"1\"><code>SBER</code><name>\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA</name><market>MICEX</market></quote>"
    "<quote id=\"2\"><code>SBERP</code><name>&amp;quot;Sber&amp;quot; pref</name><market>MICEX</market></quote>"
    "</quotes>";

// Answers every search with the current body; holds answers while closed.
class SearchService {
 public:
  // For each request, the target is recorded first, so a held request is counted at once. While
  // held, the handler waits in 10 ms steps and wakes on Hold or when the server stops or the
  // client closes.
  SearchService()
      : server_([this](const fakes::http::request& r, fakes::http::connection& c) {
          std::unique_lock lock(mutex_);
          targets_.push_back(r.target);
          while (held_ && !c.stopping() && !c.peer_closed()) changed_.wait_for(lock, std::chrono::milliseconds(10));
          // Still held here means the wait ended because the server stopped or the client closed.
          // Nothing is written, and the request is marked as ended by the peer.
          if (held_) {
            peerClosed_ = true;
            return false;
          }
          // The body is read under the lock, so an Answer made while the request was held applies
          // to it.
          c.write(fakes::http::simple_response(200, "OK", body_, {"Content-Type: text/xml"}));
          return false;
        }) {}
  // The loopback address on the server's own port, parsed the way the settings' web host is.
  WebHost Host() const { return ParseWebHost("127.0.0.1:" + std::to_string(server_.port()), ""); }
  int Port() const { return server_.port(); }
  void Answer(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }
  void Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    // Held handlers wake at once instead of at their next 10 ms step.
    changed_.notify_all();
  }
  std::vector<std::string> Targets() {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, since the handlers append to the list from the server's side.
    return targets_;
  }
  // A held request ended by the client.
  bool PeerClosed() {
    std::lock_guard lock(mutex_);
    return peerClosed_;
  }

 private:
  // The mutex guards every field below it. server_ is declared last, so it is built after them and
  // destroyed before them, and its handler never outlives the state it uses.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_ = kFound;
  bool held_ = false;
  bool peerClosed_ = false;
  std::vector<std::string> targets_;
  fakes::http::server server_;
};

// service_ is declared before form_, so the form is built on the service's host and destroyed
// while the service still runs.
class SearchForm : public ::testing::Test {
 protected:
  // The create callback records each code the form asks to create a file for.
  SearchForm() : form_(nullptr, prompt_, service_.Host(), [this](const QString& code) { created_.push_back(code); }) {}

  // Starts a search and waits until the form is idle again with its answer handled.
  void SearchFor(const QString& text, bool byName) {
    (byName ? form_.ui.txtByName : form_.ui.txtByCode)->setText(text);
    // The wait needs Timer1 stopped as well as the search over, so the answer has been put into
    // the table before the checks.
    form_.ui.cmdSearch->click();
    ASSERT_TRUE(test::PumpUntil([this] { return !form_.Searching() && !form_.Timer1.isActive(); }));
  }
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = form_.ui.table->item(row, column);
    // A missing item reads as an empty string, so a cell of an absent row compares as empty.
    return item == nullptr ? QString() : item->text();
  }

  SearchService service_;
  test::RecordingPrompt prompt_;
  std::vector<QString> created_;
  TfrmSearchInstrument form_;
};

TEST_F(SearchForm, TheAnswerFillsTheTableAndEnablesCopyAndCreate) {
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("Find Instrument"));
  EXPECT_TRUE(form_.ui.rbtnSearchByCode->isChecked());
  EXPECT_FALSE(form_.ui.actCopy->isEnabled());
  EXPECT_FALSE(form_.ui.cmdCreateMSFile->isEnabled());
  SearchFor(QStringLiteral("Сбер*"), true);
  EXPECT_TRUE(form_.ui.rbtnSearchByName->isChecked()) << "typing in the name box chose it";
  // One request, with the name bytes escaped and the trailing '*' sent as %25.
  EXPECT_EQ(service_.Targets(), (std::vector<std::string>{"/PelidorUpdate/Search/search.asp?name=%D1%E1%E5%F0%25"}));
  ASSERT_EQ(form_.ui.table->rowCount(), 2);
  EXPECT_EQ(form_.ui.table->horizontalHeaderItem(0)->text(), QStringLiteral("Market"));
  EXPECT_EQ(form_.ui.table->horizontalHeaderItem(1)->text(), QStringLiteral("Code"));
  EXPECT_EQ(form_.ui.table->horizontalHeaderItem(2)->text(), QStringLiteral("Name"));
  EXPECT_EQ(Cell(0, 0), QStringLiteral("MICEX"));
  EXPECT_EQ(Cell(0, 1), QStringLiteral("SBER"));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("Сбербанк"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("\"Sber\" pref"));
  EXPECT_TRUE(form_.ui.actCopy->isEnabled());
  EXPECT_TRUE(form_.ui.cmdCreateMSFile->isEnabled());
  EXPECT_TRUE(form_.ui.cmdSearch->isEnabled());
  EXPECT_TRUE(form_.ui.lblStatus->text().isEmpty()) << "a success leaves the status alone";

  // Copy and Create both take the code column of the selected row.
  form_.ui.table->selectRow(1);
  form_.ui.cmdCopy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("SBERP"));
  form_.ui.cmdCreateMSFile->click();
  EXPECT_EQ(created_, (std::vector<QString>{QStringLiteral("SBERP")}));
  // The table's context menu holds exactly these two actions, in this order.
  EXPECT_EQ(form_.ppmTable->actions(), (QList<QAction*>{form_.ui.actCopy, form_.ui.actCreateMSFile}));

  form_.resize(470, 420);
  EXPECT_TRUE(form_.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/search_form.png")));
}

TEST_F(SearchForm, ItOpensWithTheFocusInTheSearchTextOfTheChosenKindReadyToBeTypedOver) {
  struct Opened {
    QWidget* focus = nullptr;
    QString selected;
  };
  // exec blocks until the form closes. The WhenShown callback records the focus and the selected
  // text, then triggers actClose so that exec returns.
  const auto open = [this] {
    Opened opened;
    test::WhenShown<TfrmSearchInstrument>([&](TfrmSearchInstrument& form) {
      opened.focus = form.focusWidget();
      if (auto* edit = qobject_cast<QLineEdit*>(opened.focus)) opened.selected = edit->selectedText();
      EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/search_form_opened.png")));
      form.ui.actClose->trigger();
    });
    form_.exec();
    return opened;
  };
  const Opened first = open();
  EXPECT_EQ(first.focus, form_.ui.txtByCode);
  // Setting the name text makes name the chosen kind. Moving the focus away before the second open
  // shows that the form picks the box itself.
  form_.ui.txtByName->setText(QStringLiteral("Газ*"));
  form_.ui.rbtnSearchByCode->setFocus();
  const Opened second = open();
  EXPECT_EQ(second.focus, form_.ui.txtByName) << "the name was searched for last";
  EXPECT_EQ(second.selected, QStringLiteral("Газ*")) << "what is typed replaces the last search";
}

// A million empty results in four megabytes: the table holds the bound, the
// status says the answer was cut, and the actions work on what is shown.
TEST_F(SearchForm, AHugeAnswerFillsABoundedTableAndSaysSo) {
  // A declaration without an encoding is accepted like the usual one.
  std::string answer = "<?xml version=\"1.0\"?><quotes>";
  for (int i = 0; i < 1000000; ++i) answer += "<q/>";
  service_.Answer(answer + "</quotes>");
  SearchFor(QStringLiteral("abc"), false);
  EXPECT_EQ(form_.ui.table->rowCount(), static_cast<int>(kMaxSearchRows));
  // The last row kept is an empty result, shown as a dash.
  EXPECT_EQ(Cell(static_cast<int>(kMaxSearchRows) - 1, 1), QStringLiteral("-"));
  EXPECT_EQ(form_.ui.lblStatus->text(), SearchCutText());
  EXPECT_TRUE(form_.ui.actCopy->isEnabled());
  form_.resize(470, 420);
  EXPECT_TRUE(form_.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/search_form_cut.png")));
}

// An answer without results says so in the status line, until an answer
// finds some; so does the text of a cut answer.
TEST_F(SearchForm, TheStatusSaysWhatTheLastAnswerFound) {
  // One result over the bound, so the answer is cut.
  std::string huge = "<?xml version=\"1.0\"?><quotes>";
  for (std::size_t i = 0; i <= kMaxSearchRows; ++i) huge += "<q><code>C</code></q>";
  huge += "</quotes>";
  const std::string empty = "<?xml version=\"1.0\"?><quotes/>";
  const QString nothing = QStringLiteral("Ничего не найдено.");
  // Each case refers to an answer that lives through the whole loop. An empty answer leaves one
  // row and Copy disabled. An answer with rows under the bound clears both the nothing-found text
  // and the cut text.
  const struct {
    const std::string& answer;
    int rows;
    QString status;
  } answers[] = {
      {empty, 1, nothing},
      {kFound, 2, {}},
      {huge, int(kMaxSearchRows), SearchCutText()},
      {empty, 1, nothing},
      {huge, int(kMaxSearchRows), SearchCutText()},
      {kFound, 2, {}},
  };
  int turn = 0;
  for (const auto& a : answers) {
    SCOPED_TRACE(++turn);
    service_.Answer(a.answer);
    SearchFor(QStringLiteral("xyz"), false);
    EXPECT_EQ(form_.ui.table->rowCount(), a.rows);
    EXPECT_EQ(form_.ui.lblStatus->text(), a.status);
    EXPECT_EQ(form_.ui.actCopy->isEnabled(), a.status != nothing);
    // The picture is saved only on the first turn, the nothing-found case.
    if (turn == 1) {
      form_.resize(470, 420);
      EXPECT_TRUE(form_.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/search_form_nothing_found.png")));
    }
  }
}

// A click into a box chooses what is searched for, as typing in it does:
// after a search by name, a click into the code box and Enter search by code.
TEST_F(SearchForm, AClickIntoABoxSearchesByItsKind) {
  // The code box holds text before the search by name, so the later click and Enter have a code to
  // send.
  form_.ui.txtByCode->setText(QStringLiteral("SBER"));
  SearchFor(QStringLiteral("Сбер*"), true);
  ASSERT_TRUE(form_.ui.rbtnSearchByName->isChecked());
  form_.show();
  form_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  const auto clickAndEnter = [this](QLineEdit* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(test::PumpUntil([this] { return !form_.Searching() && !form_.Timer1.isActive(); }));
  };
  clickAndEnter(form_.ui.txtByCode);
  EXPECT_TRUE(form_.ui.rbtnSearchByCode->isChecked());
  clickAndEnter(form_.ui.txtByName);
  EXPECT_TRUE(form_.ui.rbtnSearchByName->isChecked());
  // Three requests: the name search, then the code search after the click into the code box, then
  // the name search again.
  EXPECT_EQ(service_.Targets(), (std::vector<std::string>{"/PelidorUpdate/Search/search.asp?name=%D1%E1%E5%F0%25",
                                                          "/PelidorUpdate/Search/search.asp?code=SBER",
                                                          "/PelidorUpdate/Search/search.asp?name=%D1%E1%E5%F0%25"}));
  form_.hide();
}

TEST_F(SearchForm, TooShortATextIsRefusedWithoutARequest) {
  SearchFor(QStringLiteral("ab"), false);
  // The refusal goes through the prompt, and no request is sent.
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Ошибка! В строке поиска должно быть не менее 3 символов"));
  EXPECT_TRUE(service_.Targets().empty());
  SearchFor(QStringLiteral("A&B"), false);
  // Three characters pass, with '&' escaped.
  EXPECT_EQ(service_.Targets(), (std::vector<std::string>{"/PelidorUpdate/Search/search.asp?code=A%26B"}));
}

TEST_F(SearchForm, ASecondSearchWhileOneRunsIsIgnored) {
  // Holding the service keeps the first request open, so the form is still searching at the second
  // click.
  service_.Hold(true);
  form_.ui.txtByCode->setText(QStringLiteral("SBER"));
  form_.cmdSearchClick();
  ASSERT_TRUE(test::PumpUntil([this] { return service_.Targets().size() == 1; }));
  EXPECT_FALSE(form_.ui.cmdSearch->isEnabled());
  EXPECT_TRUE(form_.ui.txtByCode->isEnabled()) << "the boxes stay usable";
  form_.ui.txtByCode->setText(QStringLiteral("GAZP"));
  // This click comes while the first search runs, so it sends nothing and GAZP is never asked for.
  form_.cmdSearchClick();
  service_.Hold(false);
  // Releasing the hold lets the first answer fill the table with its two rows.
  ASSERT_TRUE(test::PumpUntil([this] { return form_.ui.table->rowCount() == 2; }));
  EXPECT_EQ(service_.Targets(), (std::vector<std::string>{"/PelidorUpdate/Search/search.asp?code=SBER"}));
}

TEST_F(SearchForm, FailuresShowTheirStatusAndTheDetailOnDoubleClick) {
  SearchFor(QStringLiteral("SBER"), false);
  ASSERT_EQ(form_.ui.table->rowCount(), 2);

  service_.Answer("<html><body>Not found</body></html>");
  SearchFor(QStringLiteral("SBER"), false);
  EXPECT_EQ(form_.ui.lblStatus->text(), QStringLiteral("Ошибочный ответ от сервера"));
  EXPECT_EQ(form_.ui.table->rowCount(), 2) << "the table stays as it was";

  service_.Answer(kFound);
  SearchFor(QStringLiteral("SBER"), false);
  EXPECT_EQ(form_.ui.table->rowCount(), 2);
  // A failure's status is not cleared by a later success, unlike the nothing-found and cut texts.
  EXPECT_EQ(form_.ui.lblStatus->text(), QStringLiteral("Ошибочный ответ от сервера")) << "kept after a success";

  // A port that nobody listens on: a listener made and closed at once.
  int closedPort = 0;
  {
    // A listener built and destroyed within this block, so its port is left with nobody listening
    // and the connection fails.
    fakes::http::server gone([](const fakes::http::request&, fakes::http::connection&) { return false; });
    closedPort = gone.port();
  }
  TfrmSearchInstrument refused(nullptr, prompt_, ParseWebHost("127.0.0.1:" + std::to_string(closedPort), ""), {});
  refused.ui.txtByCode->setText(QStringLiteral("SBER"));
  refused.cmdSearchClick();
  ASSERT_TRUE(test::PumpUntil([&] { return !refused.Searching(); }));
  EXPECT_EQ(refused.ui.lblStatus->text(), QStringLiteral("Some Error Occured. "));
  EXPECT_TRUE(refused.ui.cmdSearch->isEnabled());
  // A double click on the status label swaps the short text for the failure's detail.
  QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
  QApplication::sendEvent(refused.ui.lblStatus, &doubleClick);
  EXPECT_EQ(refused.ui.lblStatus->text(), QStringLiteral("InternetConnect error: 7"));
}

TEST_F(SearchForm, TheRightButtonOnADataRowSelectsItAndOpensTheMenu) {
  SearchFor(QStringLiteral("SBER"), false);
  form_.show();
  const QRect second = form_.ui.table->visualRect(form_.ui.table->model()->index(1, 1));
  // A right press on the second row's center selects that row and pops up the menu.
  form_.tableMouseDown(second.center());
  EXPECT_EQ(form_.ui.table->selectedRanges().first().topRow(), 1);
  EXPECT_TRUE(form_.ppmTable->isVisible());
  // The popup is hidden so that it is not left open after the test.
  form_.ppmTable->hide();
}

TEST(SearchFormEnd, ASearchRunningWhenTheFormEndsIsCancelledAndItsAnswerDropped) {
  SearchService service;
  service.Hold(true);
  test::RecordingPrompt prompt;
  // No create callback is passed; this form is only searched with.
  auto form = std::make_unique<TfrmSearchInstrument>(nullptr, prompt, service.Host(), nullptr);
  form->ui.txtByCode->setText(QStringLiteral("SBER"));
  form->cmdSearchClick();
  ASSERT_TRUE(test::PumpUntil([&] { return service.Targets().size() == 1; }));
  // Held until the client gives up: a destructor that only waited would never return.
  form.reset();
  // PeerClosed shows that the form's end closed the connection, rather than the request being
  // answered.
  EXPECT_TRUE(test::PumpUntil([&] { return service.PeerClosed(); }));
  service.Hold(false);
  // The hold is released and queued events run before the service and prompt go.
  QApplication::processEvents();
}

// The main window's Search action opens the form on the settings' web host,
// and Create MetaStock Datafile opens the create form with the found code.
class MainWindowSearch : public ::testing::Test, protected test::WindowSeams {};

TEST_F(MainWindowSearch, CreateFromAResultOpensTheCreateFormWithItsCode) {
  SearchService service;
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  // A settings file whose WebHost is the local service's port.
  std::ofstream(folder + "lumero.cfg") << "<?xml version=\"1.0\"?>\n<SETTINGS><WebHost>127.0.0.1:"
                                       << service.Port() << "</WebHost></SETTINGS>\n";
  // Loopback requests are kept off any proxy named in the environment.
  qputenv("no_proxy", "127.0.0.1");
  test::FakeLibraries libraries;
  // The fake libraries are set as current for the window and cleared at the end, after the window
  // is destroyed.
  test::FakeLibraries::Current() = &libraries;
  test::Journal journal;
  test::RecordingFeeder feeder(journal, folder + "lumero.cfg");
  libraries.feeder = &feeder;
  test::FakeLoader loader;
  loader.AddBoth();
  MainWindowServices services = Services(loader, folder + "lumero.cfg", folder);
  auto window = std::make_unique<TfrmMain>(services);
  window->FormCreate();

  QString symbolShown;
  bool searched = false;
  // This runs once actSearch's trigger has the form open. If the form is not shown, it returns and
  // searched stays false.
  QTimer::singleShot(0, [&] {
    auto* search = window->findChild<TfrmSearchInstrument*>();
    if (search == nullptr || !search->isVisible()) return;
    search->ui.txtByCode->setText(QStringLiteral("sber"));
    search->ui.cmdSearch->click();
    searched = test::PumpUntil([&] { return search->ui.actCreateMSFile->isEnabled(); });
    // Queued before the create action, so it runs inside the create form's modal loop, reads the
    // symbol shown, and rejects the form.
    QTimer::singleShot(0, [&] {
      if (auto* create = qobject_cast<TfrmCreateMSFile*>(QApplication::activeModalWidget())) {
        symbolShown = create->ui.txtSymbol->text();
        create->reject();
      }
    });
    search->ui.table->selectRow(0);
    search->ui.actCreateMSFile->trigger();
    // Closing the search form lets actSearch's trigger return.
    search->ui.actClose->trigger();
  });
  window->ui.actSearch->trigger();
  EXPECT_TRUE(searched);
  // The code is sent as it was typed, in lower case.
  EXPECT_EQ(service.Targets(), (std::vector<std::string>{"/PelidorUpdate/Search/search.asp?code=sber"}));
  // The create form shows the code from the answer's first row, not the typed text.
  EXPECT_EQ(symbolShown, QStringLiteral("SBER"));
  EXPECT_NE(window->findChild<TfrmSearchInstrument*>(), nullptr) << "the form stays for the next search";
  // The window is destroyed before the fake libraries stop being current.
  window.reset();
  test::FakeLibraries::Current() = nullptr;
}

}  // namespace
}  // namespace lumero
