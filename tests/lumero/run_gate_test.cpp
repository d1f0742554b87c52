// Every way a history run starts goes through one gate, and no box or
// question the program shows holds a run back or closes the data folders a
// run uses: the main window with the real libraries and real message boxes,
// against the fake broker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/history/history_offer.h"
#include "logic/libraries/library_loader.h"
#include "logic/text/outside_text.h"
#include "memory_digest_store.h"
#include "other_programs_folder.h"
#include "pump_until.h"
#include "window_seams.h"
#include "without_isolates.h"

namespace lumero {
namespace {

using test::BoxAnswerer;
using test::PumpUntil;

constexpr std::uint32_t kHistoryRequest = 2015;  // the broker protocol's command
constexpr int kMinuteMs = 200;                   // a minute of the update timer here
constexpr int kWaitMs = 60000;
constexpr int kNeverMs = 600000;                 // a box nobody answers during the test
const QString kHistoryQuestion = QStringLiteral("Do you want to download history and update Metastock files?");
const QString kWaitForTheRun = QStringLiteral("Подождите окончания обновления истории.");
const QString kDoneMessage = QStringLiteral("Update History Done!");

// Accepts (or cancels) the selection of every attended run, from whatever loop runs, and counts them.
class SelectionAnswerer {
 public:
  SelectionAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* form = qobject_cast<TfrmSelectUpdateItems*>(QApplication::activeModalWidget());
      if (form == nullptr || !form->isVisible()) return;
      ++shown;
      (cancel ? form->ui.cmdCancel : form->ui.cmdOk)->click();
    });
    timer_.start();
  }
  int shown = 0;
  bool cancel = false;

 private:
  QTimer timer_;
};

class RunGate : public ::testing::Test, protected test::WindowSeams {
 protected:
  using Strings = std::vector<std::string>;
  using StoredList = std::vector<std::pair<std::string, int>>;

  void SetUp() override {
    folder_ = dir_.path().toStdString() + "/";
    data_ = folder_ + "data";
    broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
    boxes_.holdMs = kNeverMs;
  }
  void TearDown() override {
    if (!window_) return;
    window_->exitConfirmed = true;
    window_->close();
    window_.reset();
  }

  // Daily securities whose five bars end on 2016-05-04, days before today.
  static void MakeFolder(const std::string& path, const std::vector<std::string>& symbols) {
    std::vector<test::OtherProgramsFolder::Security> securities;
    for (const std::string& symbol : symbols) {
      std::vector<PriceRec> bars;
      for (int date : {20160428, 20160429, 20160502, 20160503, 20160504})
        bars.push_back(test::StoredBar(date, 0, 10 + static_cast<float>(bars.size())));
      securities.push_back({"Security " + symbol, symbol, 'D', 0, bars});
    }
    test::OtherProgramsFolder other;
    ASSERT_NO_FATAL_FAILURE(other.Create(path, securities));
  }

  // A folder of `count` such securities, S0 on, each known to the broker:
  // enough that the scan lets events through more than once.
  void MakeKnownFolder(int count) {
    std::vector<std::string> symbols;
    for (int i = 0; i < count; ++i) {
      symbols.push_back("S" + std::to_string(i));
      broker_.must("instrument " + symbols.back() + " " + std::to_string(2000 + i) + " 2 145");
    }
    ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, symbols));
  }

  // The window over the folders, with the program's own message boxes; the
  // update timer, when ticked, runs every kMinuteMs. extra: more settings;
  // spoil acts on the settings file before the window reads it.
  void Make(const std::vector<std::string>& folders, bool updateTimer, const std::string& extra = {},
            const std::function<void(const std::string& path)>& spoil = {}) {
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("broker") << "</s></list>";
    std::ofstream settings(folder_ + "lumero.cfg");
    settings << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword><txtDownloadCandlesCount>10"
                "</txtDownloadCandlesCount><lbMetatockDataDir_Count>"
             << folders.size() << "</lbMetatockDataDir_Count>";
    for (std::size_t i = 0; i < folders.size(); ++i)
      settings << "<lbMetatockDataDir_Item" << i << ">" << folders[i] << "</lbMetatockDataDir_Item" << i << ">";
    settings << "<chkUpdateTimer>" << (updateTimer ? 1 : 0)
             << "</chkUpdateTimer><updownUpdateTimerInterval>1</updownUpdateTimerInterval>" << extra << "</SETTINGS>";
    settings.close();
    if (spoil) spoil(folder_ + "lumero.cfg");
    MainWindowServices services = Services(loader_, folder_ + "lumero.cfg", folder_);
    services.prompt = &boxPrompt_;
    services.minuteMs = kMinuteMs;
    services.newsDigest = &digest_;
    window_ = std::make_unique<TfrmMain>(services);
    window_->FormCreate();
    ASSERT_NE(window_->gelvo, nullptr);
    ASSERT_NE(window_->portfolioGroup, nullptr);
    updateEnabled_ = window_->ui.actUpdateHistory->isEnabled();
    QObject::connect(window_->ui.actUpdateHistory, &QAction::changed, [this] {
      const bool enabled = window_->ui.actUpdateHistory->isEnabled();
      if (enabled != updateEnabled_) ++(enabled ? runsEnded_ : runsStarted_);
      updateEnabled_ = enabled;
    });
  }
  // Connected and logged in, the first login's offer already made.
  void ConnectQuietly() {
    window_->historyQuestionAsked = true;
    window_->ui.actConnect->trigger();
    ASSERT_TRUE(PumpUntil([&] { return window_->panels[0]->text() == QStringLiteral("Подключено."); }));
  }
  // SBER and GAZP in the folder, connected, and one run over: the table holds their rows.
  void UpdatedOnce() {
    ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
    ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
    ASSERT_NO_FATAL_FAILURE(ConnectQuietly());
    window_->timerUpdateHistoryTimer();
    ASSERT_TRUE(RunOver());
  }
  // The tray menu's Update History.
  QAction* TrayUpdateHistory() const {
    for (QAction* action : window_->ppmTray->actions())
      if (action->objectName() == QStringLiteral("treyMenuUpdateHistory")) return action;
    return nullptr;
  }
  bool InProgress() const { return window_->historyRun()->InProgress(); }
  // The run's requests are out and its answers awaited.
  bool Requested() const { return InProgress() && window_->ui.actStopUpdateHistory->isEnabled(); }
  bool RunOver() { return PumpUntil([&] { return !InProgress(); }, kWaitMs); }
  // The texts of the boxes shown so far.
  Strings BoxTexts() const {
    Strings texts;
    for (const QString& text : boxes_.Texts()) texts.push_back(text.toStdString());
    return texts;
  }
  int HistoryRequests() {
    int n = 0;
    for (const fakes::received_packet& p : broker_.received()) n += p.cmd == kHistoryRequest;
    return n;
  }
  // The texts of a column, row by row.
  Strings Column(int column) const {
    Strings texts;
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      texts.push_back(table.index(row, column).data().toString().toStdString());
    return texts;
  }
  int RowOf(const std::string& symbol) const {
    const Strings symbols = Column(HistoryTable::kSymbol);
    return static_cast<int>(std::find(symbols.begin(), symbols.end(), symbol) - symbols.begin());
  }
  QString DeleteQuestion(const QString& symbol) const {
    return QStringLiteral("Вы действительно хотите удалить '") + OutsideText(symbol) + QStringLiteral(", D'\nиз папки ") +
           OutsideText(QString::fromStdString(data_)) + QStringLiteral("?");
  }
  // The securities of a folder and their bars, read through the window's
  // group while no run is on; the folders are closed again.
  StoredList Stored(const std::string& folder) {
    StoredList out;
    IMetaStockPortfolioGroup& group = *window_->portfolioGroup;
    IMetaStockPortfolio* portfolio = group.Open(folder.c_str());
    for (int i = 0; portfolio != nullptr && i < portfolio->GetCount(); ++i) {
      IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(i));
      if (file == nullptr) continue;
      SecurityRec info{};
      file->GetInfo(&info);
      out.emplace_back(FieldText(info.symbol, sizeof info.symbol), file->Load() ? file->GetCount() : -1);
      file->Release();
    }
    CloseDataFolders(group);
    return out;
  }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string folder_, data_;
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  DesktopPrompt boxPrompt_;
  test::MemoryDigestStore digest_;
  BoxAnswerer boxes_;
  SelectionAnswerer selections_;
  std::unique_ptr<TfrmMain> window_;
  bool updateEnabled_ = true;
  int runsStarted_ = 0, runsEnded_ = 0;
};

// The first login's question left open while the update timer's runs go on:
// they reach the broker and write, and the question's Yes, given after them,
// still runs Update History, with its selection.
TEST_F(RunGate, TheUpdateTimerRunsToTheBrokerWhileTheFirstLoginsQuestionStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
  int runsInTheBox = 0, requestsInTheBox = 0, startedBeforeTheAnswer = 0;
  Strings statusesInTheBox;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != kHistoryQuestion) return;
    // The timer, ticked in the settings, comes due while nobody answers.
    window_->settingsDialog->ui.chkUpdateTimer->setChecked(true);
    window_->StartUpdateTimer(kMinuteMs);
    EXPECT_TRUE(PumpUntil([&] { return runsEnded_ >= 3; }, kWaitMs)) << runsEnded_ << " timer runs";
    runsInTheBox = runsEnded_;
    requestsInTheBox = HistoryRequests();
    statusesInTheBox = Column(HistoryTable::kStatus);
    // No more runs; then the question is answered Yes, once runs have begun.
    window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
    EXPECT_TRUE(RunOver());
    window_->timerUpdateHistory.stop();
    startedBeforeTheAnswer = runsStarted_;
    boxes_.answers[kHistoryQuestion] = QMessageBox::Yes;
    boxes_.holdMs = 0;
  };
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, 2 * kWaitMs));
  ASSERT_TRUE(PumpUntil([&] { return selections_.shown > 0 && !InProgress(); }, kWaitMs)) << "no run after the Yes";
  PumpUntil([] { return false; }, 500);

  EXPECT_GE(runsInTheBox, 3);
  EXPECT_GE(requestsInTheBox, 2 * runsInTheBox) << "each run asks the broker for both securities";
  EXPECT_EQ(statusesInTheBox, (Strings{"Done", "Done"}));
  EXPECT_EQ(Stored(data_), (StoredList{{"SBER", 7}, {"GAZP", 7}}));
  EXPECT_EQ(runsStarted_, startedBeforeTheAnswer + 1) << "the question's Yes runs Update History";
  EXPECT_EQ(selections_.shown, 1);
  EXPECT_EQ(HistoryRequests(), requestsInTheBox + 2);
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(BoxTexts(), Strings{kHistoryQuestion.toStdString()});
}

// The question answered Yes while a timer's run is waiting for the broker:
// that run goes on to its end, and Update History follows it, once.
TEST_F(RunGate, TheFirstLoginsQuestionAnsweredYesDuringARunRunsUpdateHistoryAfterIt) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
  bool requestedAtTheAnswer = false;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != kHistoryQuestion) return;
    broker_.must("hold");  // the answers wait at the broker
    window_->timerUpdateHistoryTimer();
    requestedAtTheAnswer = Requested();
    boxes_.answers[kHistoryQuestion] = QMessageBox::Yes;
    boxes_.holdMs = 0;
  };
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, kWaitMs));
  EXPECT_TRUE(requestedAtTheAnswer);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(Requested()) << "the timer's run goes on";
  EXPECT_EQ(runsStarted_, 1);
  EXPECT_EQ(selections_.shown, 0);

  broker_.must("flush");
  ASSERT_TRUE(PumpUntil([&] { return runsEnded_ >= 2; }, kWaitMs)) << runsEnded_ << " runs ended";
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(runsStarted_, 2);
  EXPECT_EQ(selections_.shown, 1) << "the run asked for is attended";
  EXPECT_EQ(HistoryRequests(), 4);
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(Stored(data_), (StoredList{{"SBER", 7}, {"GAZP", 7}}));
}

// Update History from the tray while the first login's question is open, the
// window hidden (so the box has no owner): the tray's menu works, the run
// goes through the one gate and its selection waits for the question's
// answer, one box at a time; whatever the answer, the run keeps its folders
// and writes every row. No leaves it the only run; Yes asks for one more,
// which follows it.
struct AnswerCase {
  const char* name;
  QMessageBox::StandardButton answer;
  int runs;
};

class RunBegunInTheQuestion : public RunGate, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RunBegunInTheQuestion, KeepsItsFoldersAndAYesRunsOnceMoreAfterIt) {
  const AnswerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
  window_->show();
  window_->mnuHideShowClick();  // Hide, from the tray menu
  bool selectionWaited = false;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != kHistoryQuestion) return;
    TrayUpdateHistory()->trigger();
    EXPECT_TRUE(InProgress());
    PumpUntil([] { return false; }, 300);
    selectionWaited = window_->historyRun()->Phase() == RunPhase::selecting && selections_.shown == 0;
    boxes_.answers[kHistoryQuestion] = c.answer;
    boxes_.holdMs = 0;
  };
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, kWaitMs));
  EXPECT_EQ(boxes_.boxes[0].owner, nullptr);
  EXPECT_TRUE(selectionWaited) << "the selection waited for the question";
  ASSERT_TRUE(PumpUntil([&] { return runsEnded_ >= c.runs; }, kWaitMs));
  PumpUntil([] { return false; }, 500);

  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(Stored(data_), (StoredList{{"SBER", 7}, {"GAZP", 7}}));
  EXPECT_EQ(runsStarted_, c.runs);
  EXPECT_EQ(selections_.shown, c.runs);
  EXPECT_EQ(HistoryRequests(), 2 * c.runs);
}

INSTANTIATE_TEST_SUITE_P(Answers, RunBegunInTheQuestion,
                         ::testing::Values(AnswerCase{"No", QMessageBox::No, 1}, AnswerCase{"Yes", QMessageBox::Yes, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Delete asks first and acts on the answer: a run begun meanwhile keeps its
// folders (Yes is refused), and after a run that rebuilt the table, Yes
// deletes the security asked about and removes its row, wherever it is now.
TEST_F(RunGate, DeleteLooksAgainAfterItsQuestion) {
  ASSERT_NO_FATAL_FAILURE(UpdatedOnce());
  ASSERT_EQ(Column(HistoryTable::kSymbol), (Strings{"SBER", "GAZP"}));
  const QString question = DeleteQuestion(QStringLiteral("GAZP"));

  // The update timer comes due while the question is open.
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != question) return;
    broker_.must("hold");
    window_->StartUpdateTimer(10);
    EXPECT_TRUE(PumpUntil([&] { return Requested(); }, kWaitMs));
    boxes_.answers[question] = QMessageBox::Yes;
    boxes_.holdMs = 0;
  };
  window_->tableHistoryButtonClick(HistoryTable::kDelete, RowOf("GAZP"));
  ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() == 2 && BoxAnswerer::Open() == 0; }, kWaitMs));
  EXPECT_EQ(BoxTexts(), (Strings{question.toStdString(), kWaitForTheRun.toStdString()}));
  broker_.must("flush");
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(Stored(data_), (StoredList{{"SBER", 7}, {"GAZP", 7}}));

  // A folder that comes first joins, and a timer run begins and ends while
  // the question is open: GAZP's row is no longer where it was.
  const std::string first = folder_ + "a_data";
  ASSERT_NO_FATAL_FAILURE(MakeFolder(first, {"LKOH"}));
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(first));
  boxes_.boxes.clear();
  boxes_.holdMs = kNeverMs;
  boxes_.answers.clear();
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != question) return;
    window_->timerUpdateHistoryTimer();
    EXPECT_TRUE(RunOver());
    EXPECT_EQ(Column(HistoryTable::kSymbol), (Strings{"LKOH", "SBER", "GAZP"}));
    boxes_.answers[question] = QMessageBox::Yes;
    boxes_.holdMs = 0;
  };
  window_->tableHistoryButtonClick(HistoryTable::kDelete, RowOf("GAZP"));
  ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() == 2 && BoxAnswerer::Open() == 0; }, kWaitMs));
  EXPECT_EQ(BoxTexts(), (Strings{question.toStdString(), "Инструмент был удален."}));
  EXPECT_EQ(Column(HistoryTable::kSymbol), (Strings{"LKOH", "SBER"}));
  EXPECT_EQ(Stored(data_), (StoredList{{"SBER", 7}}));
  EXPECT_EQ(Stored(first), (StoredList{{"LKOH", 7}}));
}

// A run that the timer begins as View opens goes on while the view is open
// and writes every row; the view shows the security's bars as they were.
TEST_F(RunGate, ARunBegunAsViewOpensWritesEveryRow) {
  ASSERT_NO_FATAL_FAILURE(UpdatedOnce());

  broker_.must("hold");
  QTimer::singleShot(0, window_.get(), [&] { window_->timerUpdateHistoryTimer(); });
  Strings viewed;
  bool runInTheView = false;
  int looksLeft = kWaitMs / 10;
  std::function<void(TfrmMSDataView&)> act = [&](TfrmMSDataView& view) {
    // The run may still be scanning under this call, letting events through:
    // come back until its requests are out, as waiting here would hold its scan.
    if (!Requested() && --looksLeft > 0) {
      QTimer::singleShot(10, [&act, &view] { act(view); });
      return;
    }
    viewed = {test::WithoutIsolates(view.windowTitle()).toStdString(), view.ui.lblCandlesCount->text().toStdString()};
    runInTheView = Requested();
    broker_.must("flush");
    EXPECT_TRUE(RunOver());
    view.ui.cmdClose->click();
  };
  test::WhenShown<TfrmMSDataView>(act);
  window_->tableHistoryButtonClick(HistoryTable::kView, RowOf("SBER"));
  EXPECT_EQ(viewed, (Strings{"Data View SBER", "Count of candles 7"}));
  EXPECT_TRUE(runInTheView);
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(runsStarted_, 2);
}

// The end of an attended run tells "Update History Done!": the update timer
// runs while nobody answers, and the answer leaves that run its folders.
TEST_F(RunGate, TheEndOfRunMessageHoldsBackNoTimerRun) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, true));
  window_->settingsDialog->ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
  window_->timerUpdateHistory.stop();
  ASSERT_NO_FATAL_FAILURE(ConnectQuietly());
  window_->show();
  window_->mnuHideShowClick();
  bool timerRunInTheBox = false;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != kDoneMessage) return;
    broker_.must("hold");
    timerRunInTheBox = PumpUntil([&] { return Requested(); }, kWaitMs);
    window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
    boxes_.holdMs = 0;
  };
  TrayUpdateHistory()->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, 2 * kWaitMs));
  EXPECT_TRUE(timerRunInTheBox);
  EXPECT_TRUE(Requested()) << "the timer's run goes on after the message";
  EXPECT_FALSE(window_->ui.actUpdateHistory->isEnabled());
  broker_.must("flush");
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_EQ(runsStarted_, 2);
  EXPECT_EQ(selections_.shown, 1);
  EXPECT_EQ(BoxTexts(), Strings{kDoneMessage.toStdString()});
}

// While a run is in progress no way of starting one does anything: the
// toolbar's and menu's action, the tray menu's item, the update timer, the
// first login's question.
TEST_F(RunGate, NoWayStartsASecondRunWhileOneIsInProgress) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, true));
  ASSERT_NO_FATAL_FAILURE(ConnectQuietly());
  ASSERT_TRUE(PumpUntil([&] { return runsEnded_ >= 1; }, kWaitMs)) << "the timer's first run";
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
  ASSERT_TRUE(RunOver());
  broker_.must("hold");
  TrayUpdateHistory()->trigger();
  ASSERT_TRUE(Requested());
  ASSERT_TRUE(PumpUntil([&] { return HistoryRequests() == 4; }, kWaitMs)) << "two runs of two securities";
  const int requests = HistoryRequests();
  const int started = runsStarted_;
  const int firstKey = window_->historyTable.Row(0).key;
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"action", [&] { window_->ui.actUpdateHistory->trigger(); }},
      {"tray", [&] { TrayUpdateHistory()->trigger(); }},
      {"timer", [&] { window_->timerUpdateHistoryTimer(); }},
      {"question's Yes", [&] { window_->actUpdateHistoryExecute(true); }},
  };
  for (const auto& [name, start] : ways) {
    start();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(window_->historyTable.Row(0).key, firstKey) << name << ": the table was not scanned again";
    EXPECT_EQ(runsStarted_, started) << name;
    EXPECT_EQ(HistoryRequests(), requests) << name;
  }
  broker_.must("flush");
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_FALSE(window_->timerUpdateHistory.isActive()) << "the timer's start while a run went on";
}

// The news question never opens in the middle of a scan, nor under the
// scan's progress form that stays on top: it waits until the scan is over,
// and the run's selection waits for its answer.
TEST_F(RunGate, TheNewsQuestionWaitsUntilTheScanIsOver) {
  ASSERT_NO_FATAL_FAILURE(MakeKnownFolder(150));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
  ASSERT_NO_FATAL_FAILURE(ConnectQuietly());
  window_->resize(761, 605);
  window_->show();

  const QString news = QStringLiteral("В разделе News (Новости) произошли обновления.\nХотите просмореть?");
  int rowsWhenTheNewsCame = -1;
  bool barShownWhenTheNewsCame = false;
  const auto barShown = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmLoadingBar*>(w) != nullptr && w->isVisible()) return true;
    return false;
  };
  // The page comes as the scan lets events through for the first time.
  QTimer::singleShot(0, window_.get(), [&] {
    rowsWhenTheNewsCame = window_->historyTable.rowCount();
    barShownWhenTheNewsCame = barShown();
    window_->OnHttpData("<html><body><!--NEWS--><p>Торги начнутся в 10:00.</p></body></html>");
    window_->OnHttpData("");
  });
  struct Seen {
    bool scanOver = false, selectionWaits = false, barShown = true, onTop = false;
    QStringList staysOnTop;
  } seen;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != news) return;
    seen.scanOver = window_->historyTable.rowCount() == 150 && window_->historyRun()->Phase() != RunPhase::scanning;
    seen.selectionWaits = selections_.shown == 0;
    seen.barShown = barShown();
    QWidget* shown = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != shown && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        seen.staysOnTop << w->metaObject()->className();
    // On a real X server: the box is the window seen at its centre.
    seen.onTop = QGuiApplication::platformName() != QStringLiteral("xcb") ||
                 PumpUntil([&] { return QApplication::topLevelAt(shown->geometry().center()) == shown; }, 5000);
    boxes_.holdMs = 0;
  };
  window_->ui.actUpdateHistory->trigger();
  ASSERT_TRUE(RunOver());
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, kWaitMs));

  ASSERT_GE(rowsWhenTheNewsCame, 0);
  EXPECT_LT(rowsWhenTheNewsCame, 150) << "the page came in the middle of the scan";
  EXPECT_TRUE(barShownWhenTheNewsCame);
  EXPECT_TRUE(seen.scanOver) << "asked in the middle of the scan";
  EXPECT_TRUE(seen.selectionWaits) << "the selection over the question";
  EXPECT_FALSE(seen.barShown) << "asked under the progress form";
  EXPECT_TRUE(seen.staysOnTop.isEmpty()) << seen.staysOnTop.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(seen.onTop);
  EXPECT_EQ(BoxTexts(), Strings{news.toStdString()});
  EXPECT_EQ(Column(HistoryTable::kStatus), Strings(150, "Done"));
}


// Update History cancelled in its selection leaves the update timer as it
// was: its next run reaches the broker.
TEST_F(RunGate, ACancelledSelectionLeavesTheUpdateTimerOn) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, true));
  ASSERT_NO_FATAL_FAILURE(ConnectQuietly());
  window_->timerUpdateHistory.stop();
  selections_.cancel = true;
  window_->ui.actUpdateHistory->trigger();
  ASSERT_EQ(selections_.shown, 1);
  EXPECT_FALSE(InProgress());
  EXPECT_EQ(HistoryRequests(), 0);
  EXPECT_TRUE(window_->timerUpdateHistory.isActive());
  EXPECT_EQ(window_->timerUpdateHistory.interval(), kMinuteMs);

  ASSERT_TRUE(PumpUntil([&] { return runsEnded_ >= 2; }, kWaitMs)) << "no timer run after the Cancel";
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
  EXPECT_GE(HistoryRequests(), 2);
  EXPECT_EQ(selections_.shown, 1) << "the timer's runs ask nothing";
}

// Boxes that come by themselves while a timer run scans its folders (a
// refused login after a reconnect, the news page's failure) open once the
// scan is over: the run's requests go out and it ends while nobody answers.
struct ComingBox {
  const char* name;
  QString text;
  std::function<void(TfrmMain&)> raise;
};

void PrintTo(const ComingBox& c, std::ostream* out) { *out << c.name; }

class BoxDuringTheScan : public RunGate, public ::testing::WithParamInterface<ComingBox> {};

TEST_P(BoxDuringTheScan, OpensOnceTheScanIsOverAndHoldsBackNoRun) {
  const ComingBox& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeKnownFolder(150));
  ASSERT_NO_FATAL_FAILURE(Make({data_}, false));
  ASSERT_NO_FATAL_FAILURE(ConnectQuietly());

  int rowsWhenItCame = -1;
  // Comes as the scan lets events through for the first time.
  QTimer::singleShot(0, window_.get(), [&] {
    rowsWhenItCame = window_->historyTable.rowCount();
    c.raise(*window_);
  });
  bool scanOver = false, endedWhileOpen = false;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (box.text != c.text) return;
    scanOver = window_->historyTable.rowCount() == 150 && (Requested() || !InProgress());
    endedWhileOpen = RunOver();
    boxes_.answers[c.text] = QMessageBox::No;
    boxes_.holdMs = 0;
  };
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, 2 * kWaitMs));
  ASSERT_TRUE(RunOver());

  ASSERT_GE(rowsWhenItCame, 0);
  EXPECT_LT(rowsWhenItCame, 150) << "it came in the middle of the scan";
  EXPECT_TRUE(scanOver) << "opened in the middle of the scan";
  EXPECT_TRUE(endedWhileOpen) << "the run waited for the answer";
  EXPECT_EQ(BoxTexts(), Strings{c.text.toStdString()});
  EXPECT_EQ(Column(HistoryTable::kStatus), Strings(150, "Done"));
  EXPECT_EQ(HistoryRequests(), 150);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxDuringTheScan,
    ::testing::Values(
        ComingBox{"RefusedLogin", QStringLiteral("Изменить Пароль?"),
                  [](TfrmMain& window) { static_cast<IConnectionHost&>(window).LoginRefused(); }},
        ComingBox{"NewsError", QStringLiteral("Error code 7:\nCould not connect to the news host"),
                  [](TfrmMain& window) { window.OnHttpError(7, "Could not connect to the news host"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The start's word about the settings file (one its owner made read-only, or
// a damaged one) waits for no answer: it shows on the window, which connects
// by itself, and the update timer's runs reach the broker while nobody has
// read it.
struct StartNoticeCase {
  const char* name;
  const char* words;  // of the notice
  std::function<void(const std::string& path)> spoil;
};

void PrintTo(const StartNoticeCase& c, std::ostream* out) { *out << c.name; }

class StartNotice : public RunGate, public ::testing::WithParamInterface<StartNoticeCase> {};

TEST_P(StartNotice, HoldsBackNeitherTheConnectNorTheTimer) {
  const StartNoticeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeFolder(data_, {"SBER", "GAZP"}));
  const QString words = QString::fromUtf8(c.words);
  bool ranWhileOpen = false;
  boxes_.onShown = [&](const BoxAnswerer::Box& box) {
    if (!box.text.contains(words)) return;
    ranWhileOpen = PumpUntil([&] { return HistoryRequests() >= 2 && !InProgress(); }, kWaitMs);
    boxes_.holdMs = 0;
  };
  ASSERT_NO_FATAL_FAILURE(Make({data_}, true, "<chkAutoConnect>1</chkAutoConnect>", c.spoil));
  window_->historyQuestionAsked = true;
  window_->show();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes.empty() && BoxAnswerer::Open() == 0; }, 2 * kWaitMs));

  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_TRUE(boxes_.boxes[0].text.contains(words)) << boxes_.boxes[0].text.toStdString();
  EXPECT_EQ(boxes_.boxes[0].owner, window_.get()) << "shown on the window, which is on screen first";
  EXPECT_TRUE(ranWhileOpen) << "nothing reached the broker while the notice was open";
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
  ASSERT_TRUE(RunOver());
  EXPECT_EQ(Column(HistoryTable::kStatus), (Strings{"Done", "Done"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartNotice,
    ::testing::Values(StartNoticeCase{"ReadOnly", "доступен только для чтения",
                                      [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0400), 0); }},
                      // Cut short: the settings before the cut are read, and a copy is kept.
                      StartNoticeCase{"Damaged", "повреждён",
                                      [](const std::string& path) {
                                        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumero
