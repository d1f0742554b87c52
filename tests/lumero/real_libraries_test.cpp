// The main window with the real libGelvo.so and libQuillon.so from the build's
// program folder, against the fake broker running as a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "broker_process.h"
#include "forms/data_file_forms.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/history_offer.h"
#include "logic/library_loader.h"
#include "quillon/exports.h"
#include "main_window_fakes.h"
#include "test_seams.h"

namespace lumero {
namespace {

// Loopback never goes through a proxy of the environment.
struct DirectEnvironment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "127.0.0.1", 1);
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new DirectEnvironment);

bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

class RealLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path().toStdString() + "/";
    // Two entries for the one broker: a reconnection must move to the second.
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("first") << "</s><s>"
                                           << broker_.url("second") << "</s></list>";
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword>"
                                             "</SETTINGS>";
    MainWindowServices services;
    services.prompt = &prompt_;
    services.dialogs = &dialogs_;
    services.loader = &loader_;
    services.processes = &processes_;
    services.shell = &shell_;
    services.secrets = &secrets_;
    services.settingsPath = folder_ + "lumero.cfg";
    services.programFolder = folder_;
    window_ = std::make_unique<TfrmMain>(services);
    window_->FormCreate();
    ASSERT_NE(window_->gelvo, nullptr);
  }
  void TearDown() override {
    prompt_.answers = {IPrompt::Yes};
    window_->close();
    EXPECT_TRUE(window_->closed);
    window_.reset();
  }
  QString Panel(int i) const { return window_->panels[i]->text(); }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string folder_;
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  test::RecordingPrompt prompt_;
  test::ScriptedDialogs dialogs_;
  test::MemorySecretStore secrets_;
  test::RecordingShell shell_;
  test::FakeProcesses processes_;
  std::unique_ptr<TfrmMain> window_;
};

TEST_F(RealLibraries, ConnectsLogsInAndAfterALossReconnectsToTheNextServer) {
  prompt_.answers = {IPrompt::No};  // no data folder yet: not now
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(WaitFor([&] { return Panel(0) == QStringLiteral("Подключено."); })) << Panel(0).toStdString();
  EXPECT_EQ(Panel(1), QStringLiteral("Подключено к ") + QString::fromStdString(broker_.url("first")));
  EXPECT_EQ(window_->trayIconIndex, 0);

  broker_.must("end");
  ASSERT_TRUE(WaitFor([&] { return window_->connection()->ReconnectArmed(); }));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  ASSERT_TRUE(WaitFor([&] {
    return Panel(1) == QStringLiteral("Подключено к ") + QString::fromStdString(broker_.url("second"));
  }));
  ASSERT_TRUE(WaitFor([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  EXPECT_TRUE(broker_.wait_streams(2));
}

TEST_F(RealLibraries, AWrongPasswordEndsDisconnectedWithTheQuestion) {
  broker_.must("auth 3");
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(WaitFor([&] { return !prompt_.shown.empty(); }));
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Изменить Пароль?"));
  EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("Неверный логин или пароль"));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  EXPECT_TRUE(window_->ui.actConnect->isEnabled());
  EXPECT_FALSE(window_->connection()->ReconnectArmed());
  EXPECT_TRUE(window_->ui.memoLog->toPlainText().contains(QStringLiteral("Отключено от ")));
}

TEST_F(RealLibraries, TheOldestLastBarDecidesTheHistoryQuestionWhichTheFirstLoginAsksOncePerRun) {
  const std::string data = folder_ + "data";
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
  IMetaStockPortfolioGroup& group = *window_->portfolioGroup;
  ASSERT_EQ(create(data.c_str(), "Recent", "RCNT", 'D', 0), 1);
  {
    IMetaFile* file = group.Open(data.c_str())->OpenFile(0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Load(), 1);
    std::time_t yesterday = std::time(nullptr) - 86400;
    std::tm day{};
    localtime_r(&yesterday, &day);
    const int ymd = (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
    const PriceRec older{ymd - 1, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    const PriceRec last{ymd, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    ASSERT_EQ(file->AddRecord(&older), 1);
    ASSERT_EQ(file->AddRecord(&last), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
    CloseDataFolders(group);
    EXPECT_EQ(OldestLastBar(group, {data}), ymd);
  }
  // An empty security counts as the oldest there can be.
  ASSERT_EQ(create(data.c_str(), "Empty", "EMPT", 'D', 0), 1);
  EXPECT_EQ(OldestLastBar(group, {data}), 19000101);
  EXPECT_EQ(group.GetFirst(), nullptr) << "the folders are closed again";

  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(WaitFor([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Do you want to download history and update Metastock files?"));

  broker_.must("end");
  ASSERT_TRUE(WaitFor([&] { return window_->connection()->ReconnectArmed(); }));
  ASSERT_TRUE(WaitFor([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  EXPECT_EQ(prompt_.shown.size(), 1u) << "once per run";
}

TEST_F(RealLibraries, AnUnattendedUpdateWritesTheBrokersCandlesAndMarksUnknownSymbols) {
  const std::string data = folder_ + "data";
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  ASSERT_EQ(create(data.c_str(), "Sber", "SBER", 'D', 0), 1);
  ASSERT_EQ(create(data.c_str(), "Unknown", "ZZZZ", 'D', 0), 1);
  broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  window_->settingsDialog->ui.txtDownloadCandlesCount->setText(QStringLiteral("5"));
  window_->settingsDialog->ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(true);
  window_->historyQuestionAsked = true;
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(WaitFor([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  const std::size_t shown = prompt_.shown.size();

  const std::string dataHome = folder_ + "home";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  window_->ui.chkLogHistoryCandles->setChecked(true);
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(window_->historyRun()->InProgress());
  EXPECT_FALSE(window_->ui.actUpdateHistory->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !window_->historyRun()->InProgress(); }));
  const HistoryTable& table = window_->historyTable;
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Done"));
  EXPECT_EQ(table.index(1, HistoryTable::kStatus).data().toString(), QStringLiteral("Not Found"));
  EXPECT_EQ(prompt_.shown.size(), shown) << "an unattended run shows nothing";
  EXPECT_TRUE(window_->ui.actUpdateHistory->isEnabled());
  EXPECT_FALSE(window_->ui.actStopUpdateHistory->isEnabled());
  EXPECT_TRUE(window_->timerUpdateHistory.isActive()) << "re-armed at the end";
  EXPECT_EQ(window_->portfolioGroup->GetFirst(), nullptr) << "the folders are closed";

  IMetaFile* file = window_->portfolioGroup->Open(data.c_str())->OpenFile(0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Load(), 1);
  std::vector<int> dates;
  for (int i = 0; i < file->GetCount(); ++i) {
    PriceRec r{};
    file->GetRecord(i, &r);
    dates.push_back(r.date);
  }
  file->Release();
  CloseDataFolders(*window_->portfolioGroup);
  EXPECT_EQ(dates, (std::vector<int>{20160502, 20160503, 20160504, 20160505, 20160506}));

  const QString dump = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hist.log");
  unsetenv("XDG_DATA_HOME");
  QFile dumpFile(dump);
  ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly)) << dump.toStdString();
  EXPECT_EQ(dumpFile.readAll().toStdString(), "=====================================\nSBER: 5\n1160506 0\n1160505 0\n1160504 0\n"
                                          "1160503 0\n1160502 0\n")
      << "a full load keeps the broker's order, newest first";
}

// Acts on the modal form of that class once it shows; after ten seconds
// without it, whatever modal dialog shows is closed as a failure.
template <class Form>
void WhenShown(std::function<void(Form&)> act, int triesLeft = 1000) {
  QTimer::singleShot(10, [act, triesLeft] {
    if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
      act(*form);
    } else if (triesLeft > 0) {
      WhenShown<Form>(act, triesLeft - 1);
    } else {
      ADD_FAILURE() << "the expected form did not show";
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->done(2);
    }
  });
}

TEST_F(RealLibraries, ViewDeleteAndCreateActOnSingleSecurities) {
  const std::string data = folder_ + "data";
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  ASSERT_EQ(create(data.c_str(), "Three", "THREE", 'I', 5), 1);
  {
    IMetaFile* file = window_->portfolioGroup->Open(data.c_str())->OpenFile(0);
    ASSERT_EQ(file->Load(), 1);
    for (int t : {1000000, 1005000, 1010000}) {
      const PriceRec bar{20160504, t, 1.5f, 2, 1, 1.75f, 1500, 0, 0};
      ASSERT_EQ(file->AddRecord(&bar), 1);
    }
    ASSERT_GE(file->Save(), 0);
    file->Release();
    CloseDataFolders(*window_->portfolioGroup);
  }
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  window_->OpenDataFolders();
  window_->historyTable.Scan(*window_->portfolioGroup);

  QStringList viewed;
  WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
    viewed << view.windowTitle() << view.ui.lblCandlesCount->text();
    for (int column = 0; column < 7; ++column) viewed << view.ui.table->item(2, column)->text();
    EXPECT_TRUE(view.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/ms_data_view.png")));
    view.ui.cmdClose->click();
  });
  window_->tableHistoryButtonClick(HistoryTable::kView, 0);
  EXPECT_EQ(viewed, (QStringList{"Data View THREE", "Count of candles 3", "3", "2016-05-04 10:10:00", "1.5000",
                                 "2.0000", "1.0000", "1.7500", "1500"}));

  // Delete is refused while a run is in progress.
  window_->historyRun()->Begin(true);
  window_->tableHistoryButtonClick(HistoryTable::kDelete, 0);
  window_->historyRun()->Cancel();
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Подождите окончания обновления истории."));

  // Create: 13 characters are refused before the form, 12 open it.
  window_->CreateMSDataFile(QStringLiteral("ABCDEFGHIJKLM"));
  ASSERT_EQ(prompt_.shown.size(), 2u);
  EXPECT_EQ(prompt_.shown[1].text,
            QStringLiteral("В MetaStock невозможно создать символ, имя которого содержит больше 12 букв."));
  bool intervalShown = true;
  WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    EXPECT_EQ(form.ui.txtSymbol->text(), QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(form.ui.txtPath->text(), QString::fromStdString(data));
    EXPECT_FALSE(form.ui.cmdOk->isEnabled()) << "no name yet";
    EXPECT_TRUE(form.ui.cbxInterval->isVisible()) << "intraday first";
    form.ui.txtName->setText(QString(50, QChar(0x0416)));
    EXPECT_EQ(form.ui.txtName->text().size(), 45) << "45 bytes of the code page";
    EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/create_ms_file.png")));
    form.ui.txtName->setText(QStringLiteral("Daily file"));
    form.ui.cbxPeriodicy->setCurrentIndex(1);
    intervalShown = form.ui.cbxInterval->isVisible();
    form.ui.cmdOk->click();
  });
  window_->CreateMSDataFile(QStringLiteral("abcdefghijkl"));
  EXPECT_FALSE(intervalShown);
  ASSERT_EQ(prompt_.shown.size(), 3u);
  EXPECT_EQ(prompt_.shown[2].text, QStringLiteral("MetaStock Data File has been successfully created!"));

  // The new daily security is found again by Delete.
  window_->OpenDataFolders();
  window_->historyTable.Scan(*window_->portfolioGroup);
  ASSERT_EQ(window_->historyTable.rowCount(), 2);
  const int daily = window_->historyTable.Row(0).security.periodicity == 'D' ? 0 : 1;
  prompt_.answers = {IPrompt::Yes, IPrompt::Ok};
  window_->tableHistoryButtonClick(HistoryTable::kDelete, daily);
  ASSERT_EQ(prompt_.shown.size(), 5u);
  EXPECT_EQ(prompt_.shown[3].text, QStringLiteral("Вы действительно хотите удалить 'ABCDEFGHIJKL, D'\nиз папки ") +
                                       QString::fromStdString(data) + QStringLiteral("?"));
  EXPECT_EQ(prompt_.shown[4].text, QStringLiteral("Инструмент был удален."));
  ASSERT_EQ(window_->historyTable.rowCount(), 1);
  EXPECT_EQ(window_->historyTable.Row(0).security.periodicity, 'I');
  window_->OpenDataFolders();
  EXPECT_EQ(window_->portfolioGroup->GetFirst()->GetCount(), 1);
  CloseDataFolders(*window_->portfolioGroup);
}

TEST_F(RealLibraries, AnAttendedRunAsksForTheSelectionAndEndsWithItsMessage) {
  const std::string data = folder_ + "data";
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  ASSERT_EQ(create(data.c_str(), "Sber", "SBER", 'D', 0), 1);
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  window_->settingsDialog->ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
  window_->settingsDialog->ui.cbxTimezone->setCurrentIndex(2);

  // Cancelled: back to idle, the rows as the scan left them.
  WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    EXPECT_EQ(form.ui.cbxTimezone->currentIndex(), 2) << "the settings' zone";
    form.ui.cmdCancel->click();
  });
  window_->ui.actUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
  EXPECT_TRUE(window_->ui.actUpdateHistory->isEnabled());
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("waiting"));
  EXPECT_TRUE(prompt_.shown.empty());

  // Accepted with every row unticked and another zone: nothing is sent and the run ends with its message.
  WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    form.ui.cmdUncheckAll->click();
    form.ui.cbxTimezone->setCurrentIndex(3);
    form.ui.cmdOk->click();
  });
  prompt_.answers = {IPrompt::Ok};
  window_->ui.actUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Skipped"));
  EXPECT_EQ(window_->settingsDialog->ui.cbxTimezone->currentIndex(), 3);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Update History Done!"));
  EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("Lumero Updater"));
  EXPECT_FALSE(window_->timerUpdateHistory.isActive()) << "the timer setting is off";
  window_->resize(900, 400);
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history.png")));
}

}  // namespace
}  // namespace lumero
