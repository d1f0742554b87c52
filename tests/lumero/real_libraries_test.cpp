// The main window with the real libGelvo.so and libQuillon.so from the build's
// program folder, against the fake broker running as a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QStandardPaths>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "broker_process.h"
#include "forms/data_file_forms.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "history_view.h"
#include "logic/history/history_offer.h"
#include "logic/libraries/library_loader.h"
#include "other_programs_folder.h"
#include "pump_until.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "window_seams.h"
#include "logic/text/outside_text.h"
#include "without_isolates.h"

namespace lumero {
namespace {

using test::FromTheBroker;
using test::OtherProgramsFolder;
using test::SameBar;
using test::Stamps;
using test::StoredBar;

// Loopback never goes through a proxy of the environment.
struct DirectEnvironment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    // The 1 overwrites any no_proxy value that is already set.
    setenv("no_proxy", "127.0.0.1", 1);
  }
};
// Registration happens during static initialisation, so gtest has the environment before it runs
// the first test.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new DirectEnvironment);

// prompt_ and Services come from WindowSeams. prompt_ records every box and hands out the answers
// queued in prompt_.answers.
class RealLibraries : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    // The trailing slash matters because every file name below is added straight onto this string.
    folder_ = dir_.path().toStdString() + "/";
    // Two entries for the one broker: a reconnection must move to the second.
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("first") << "</s><s>"
                                           << broker_.url("second") << "</s></list>";
    // The login is demo with an empty password. The fake broker's "auth" command decides whether
    // that login succeeds.
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword>"
                                             "</SETTINGS>";
    MainWindowServices services = Services(loader_, folder_ + "lumero.cfg", folder_);
    window_ = std::make_unique<TfrmMain>(services);
    // FormCreate is where the real libraries get loaded, and the assertion stops the fixture if
    // one of them failed to load.
    window_->FormCreate();
    ASSERT_NE(window_->gelvo, nullptr);
  }
  void TearDown() override {
    // A question asked on close gets Yes, so closing goes ahead; closed then confirms the window
    // really shut.
    prompt_.answers = {IPrompt::Yes};
    window_->close();
    EXPECT_TRUE(window_->closed);
    window_.reset();
  }
  // Panel 0 holds the connection state and panel 1 names the server or the reason for a refusal.
  QString Panel(int i) const { return window_->panels[i]->text(); }
  // Adds a security with one bar to the folder, through the library's own export.
  void AddSecurity(const std::string& folder, const char* name, const char* symbol, char periodicity, int interval) {
    // The symbol is cast to the type of the declared export, so the call is only right while the
    // library's export keeps that signature.
    auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
        loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
    ASSERT_EQ(create(folder.c_str(), name, symbol, periodicity, interval), 1);
    // The folder is reopened after the create, and the new security is taken to be the last entry
    // in its list.
    IMetaStockPortfolio* portfolio = window_->portfolioGroup->Open(folder.c_str());
    IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(portfolio->GetCount() - 1));
    ASSERT_EQ(file->Load(), 1);
    // The bar's time field uses the same stamping as the data view test below, where 1010000 shows
    // as 10:10:00.
    const PriceRec bar{20160504, 1230000, 1.5f, 2, 1, 1.75f, 100000, 0, 0};
    ASSERT_EQ(file->AddRecord(&bar), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
    // The folders are closed so that later opens read the saved file from disk and not from a
    // handle that is still open.
    CloseDataFolders(*window_->portfolioGroup);
  }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string folder_;
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  std::unique_ptr<TfrmMain> window_;
};

// Each login goes out the moment its session packet is read, while the
// server's stream has written nothing after that packet; the login of a
// session, and every later post, names a session the server knows.
TEST_F(RealLibraries, ConnectsLogsInAndAfterALossReconnectsToTheNextServer) {
  // A broker command that sets up the ordering the comment above this test describes.
  broker_.must("session_waits_for_post 1");
  prompt_.answers = {IPrompt::No};  // no data folder yet: not now
  window_->ui.actConnect->trigger();
  // PumpUntil keeps the event loop running, because the connection and login move forward on
  // socket events.
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); })) << Panel(0).toStdString();
  // OutsideText marks the URL as left-to-right text inside the Russian message, so the expectation
  // is built the same way.
  EXPECT_EQ(Panel(1), QStringLiteral("Подключено к ") + OutsideText(QString::fromStdString(broker_.url("first")), OutsideDirection::leftToRight));
  EXPECT_EQ(window_->trayIconIndex, 0);

  // The broker drops the stream, and the client has to notice the loss and arm its reconnection.
  broker_.must("end");
  ASSERT_TRUE(test::PumpUntil([&] { return window_->connection()->ReconnectArmed(); }));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  ASSERT_TRUE(test::PumpUntil([&] {
    return Panel(1) == QStringLiteral("Подключено к ") + OutsideText(QString::fromStdString(broker_.url("second")), OutsideDirection::leftToRight);
  }));
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  // Two streams in all: the first one and the reconnection to the second entry.
  EXPECT_TRUE(broker_.wait_streams(2));
  // No post carried a session id that the broker had not handed out.
  EXPECT_EQ(broker_.unknown_guids(), 0u);
}

TEST_F(RealLibraries, AWrongPasswordEndsDisconnectedWithTheQuestion) {
  // The broker answers the login with status 3, which the client treats as a wrong login or
  // password.
  broker_.must("auth 3");
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  // The box is the only sign that the refusal has arrived; the checks after it rely on that.
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.boxes().boxes.empty(); }));
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("Изменить Пароль?"));
  EXPECT_EQ(prompt_.boxes().boxes[0].title, QStringLiteral("Неверный логин или пароль"));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  EXPECT_TRUE(window_->ui.actConnect->isEnabled());
  // A refused login arms no reconnection, unlike the stream loss above.
  EXPECT_FALSE(window_->connection()->ReconnectArmed());
  EXPECT_TRUE(window_->LogText().contains(QStringLiteral("Отключено от ")));
}

TEST_F(RealLibraries, AnAuthorizationStatusTheProtocolDoesNotListIsARefusalWithItsNumber) {
  // 99 is not one of the statuses the protocol lists, and panel 1 shows it as a number after the
  // server's URL.
  broker_.must("auth 99");
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.boxes().boxes.empty(); }));
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("Изменить Пароль?"));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  EXPECT_EQ(Panel(1), OutsideText(QString::fromStdString(broker_.url("first")), OutsideDirection::leftToRight) +
                          QStringLiteral(". Неизвестный статус авторизации 99"));
  EXPECT_TRUE(window_->ui.actConnect->isEnabled());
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
    // Yesterday by the local calendar, encoded as year*10000 + month*100 + day in the way the data
    // file's dates are stored.
    std::time_t yesterday = std::time(nullptr) - 86400;
    std::tm day{};
    localtime_r(&yesterday, &day);
    const int ymd = (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
    // The earlier bar is stamped one below the last one's date, so the last bar written is the
    // later of the two.
    const PriceRec older{ymd - 1, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    const PriceRec last{ymd, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    ASSERT_EQ(file->AddRecord(&older), 1);
    ASSERT_EQ(file->AddRecord(&last), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
    CloseDataFolders(group);
    group.Open(data.c_str());
    // With one security, the oldest of the last bars is simply that security's last bar.
    EXPECT_EQ(OldestLastBar(group), ymd);
  }
  // An empty security counts as the oldest there can be.
  ASSERT_EQ(create(data.c_str(), "Empty", "EMPT", 'D', 0), 1);
  group.Open(data.c_str());
  // The empty security counts as 19000101, which is older than any real bar, so it decides the
  // result.
  EXPECT_EQ(OldestLastBar(group), 19000101);
  // OldestLastBar closes the folders it opened, so the group is empty once it returns.
  EXPECT_EQ(group.GetFirst(), nullptr) << "the folders are closed again";

  // The folder is put into the settings list, the same place the window reads its data folders
  // from.
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  // Because the oldest last bar is that old, the first login asks the history question. The queued
  // No declines it, and the box stays recorded.
  ASSERT_EQ(prompt_.boxes().boxes.size(), 1u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("Do you want to download history and update Metastock files?"));

  broker_.must("end");
  ASSERT_TRUE(test::PumpUntil([&] { return window_->connection()->ReconnectArmed(); }));
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  // Reconnecting is another login in the same run, and it does not ask again.
  EXPECT_EQ(prompt_.boxes().boxes.size(), 1u) << "once per run";
}

TEST_F(RealLibraries, AnUnattendedUpdateWritesTheBrokersCandlesAndMarksUnknownSymbols) {
  const std::string data = folder_ + "data";
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  ASSERT_EQ(create(data.c_str(), "Sber", "SBER", 'D', 0), 1);
  ASSERT_EQ(create(data.c_str(), "Unknown", "ZZZZ", 'D', 0), 1);
  // The broker's history ends at the time given, so the expected days are fixed whatever day the
  // test runs on.
  broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  window_->settingsDialog->ui.txtDownloadCandlesCount->setText(QStringLiteral("10"));
  window_->settingsDialog->ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(true);
  // Marking the question as already asked keeps the first login from showing its box during this
  // unattended run.
  window_->historyQuestionAsked = true;
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  // The number of boxes so far, so the later check counts only what the timer run showed.
  const std::size_t shown = prompt_.boxes().boxes.size();

  const std::string dataHome = folder_ + "home";
  // XDG_DATA_HOME moves the application's data location, where the candle dump goes, into the
  // test's temporary folder.
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  window_->ui.chkLogHistoryCandles->setChecked(true);
  // The timer's handler is called directly, so the run is an unattended one, and it is already
  // under way when the call returns.
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(window_->historyRun()->InProgress());
  EXPECT_FALSE(window_->ui.actUpdateHistory->isEnabled());
  ASSERT_TRUE(test::PumpUntil([&] { return !window_->historyRun()->InProgress(); }));
  const HistoryTable& table = window_->historyTable;
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Done"));
  EXPECT_EQ(table.index(1, HistoryTable::kStatus).data().toString(), QStringLiteral("Not Found"));
  // Every row shows the same button of each kind, each with its own picture.
  window_->show();
  const auto picture = [&](int row, int column) {
    return test::CellPicture(*window_->ui.tableHistory, test::HistoryViewIndex(*window_, row, column));
  };
  for (const int column : {int(HistoryTable::kView), int(HistoryTable::kDelete)}) {
    EXPECT_TRUE(test::ShowsAPicture(picture(0, column))) << column;
    // Each button column shows the same picture on both rows, and the next check makes sure View
    // and Delete do not share one.
    EXPECT_EQ(picture(0, column), picture(1, column)) << column;
  }
  EXPECT_NE(picture(0, HistoryTable::kView), picture(0, HistoryTable::kDelete));
  EXPECT_EQ(prompt_.boxes().boxes.size(), shown) << "an unattended run shows nothing";
  EXPECT_TRUE(window_->ui.actUpdateHistory->isEnabled());
  EXPECT_FALSE(window_->ui.actStopUpdateHistory->isEnabled());
  // With the timer setting on, the run's end starts the timer again.
  EXPECT_TRUE(window_->timerUpdateHistory.isActive()) << "re-armed at the end";
  // The run closes the data folders, so reopening them below reads what was saved.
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
  // Ten consecutive calendar days up to the broker's end, taken from the count of 10 set above.
  const std::vector<int> tenDays = {20160427, 20160428, 20160429, 20160430, 20160501,
                                    20160502, 20160503, 20160504, 20160505, 20160506};
  EXPECT_EQ(dates, tenDays);

  // The path is worked out before XDG_DATA_HOME is unset, because writableLocation reads the
  // environment at the moment it is called.
  const QString dump = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hist.log");
  unsetenv("XDG_DATA_HOME");
  QFile dumpFile(dump);
  ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly)) << dump.toStdString();
  // The dump is a separator line, then the symbol and its record count, then one line per record:
  // the date and a 0.
  std::string dumped = "=====================================\nSBER: 10\n";
  // Each date is written less 19000000, so a stamp 2016MMDD shows as 116MMDD, the year counted
  // from 1900.
  for (int date : tenDays) dumped += std::to_string(date - 19000000) + " 0\n";
  EXPECT_EQ(dumpFile.readAll().toStdString(), dumped)
      << "the records in date order";
}

TEST_F(RealLibraries, AHistoryRunBringsEverySecurityOfTheFolderUpToDate) {
  const std::string data = folder_ + "data";
  std::vector<PriceRec> sber, gazp;
  // StoredBar takes a date, a time and a price; each Sber bar gets its own price from its position
  // in the list.
  for (int date : {20160428, 20160429, 20160502, 20160503, 20160504})
    sber.push_back(StoredBar(date, 0, 10 + static_cast<float>(sber.size())));
  // Five hourly Gazprom bars, stamped 08:00 to 12:00 as hour*100000.
  for (int hour = 8; hour <= 12; ++hour) gazp.push_back(StoredBar(20160505, hour * 100000, 20 + static_cast<float>(hour)));
  OtherProgramsFolder other;
  ASSERT_NO_FATAL_FAILURE(other.Create(data, {
      {"Rosneft", "ROSN", 'D', 0, {StoredBar(20160504, 0, 30)}},  // held by another program
      {"VTB", "VTBR", 'D', 0, {StoredBar(20160504, 0, 40)}},      // damaged below
      {"Sber", "SBER", 'D', 0, sber},                             // incremental, daily
      {"Gazprom 60", "GAZP", 'I', 60, gazp},                      // incremental, hourly
      {"Lukoil", "LKOH", 'D', 0, {}},                             // empty: loaded in full
      {"Unknown", "ZZZZ", 'D', 0, {StoredBar(20160504, 0, 50)}},  // the broker does not know it
  }));
  // The security whose comment says "damaged below" has its data file replaced by two bytes, so
  // its row ends as Failed.
  std::ofstream(data + "/F2.DAT", std::ios::binary | std::ios::trunc) << "xx";
  // The file is locked as another program would hold it, and that row ends as Locked without being
  // written.
  ASSERT_NO_FATAL_FAILURE(other.Lock("ROSN"));

  broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
  // The broker compresses its answers, so the client has to inflate them before it writes any
  // candles.
  broker_.must("compress zlib");
  TfrmSettings& settings = *window_->settingsDialog;
  settings.ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  settings.ui.txtDownloadCandlesCount->setText(QStringLiteral("500"));
  settings.ui.cbxCandleTimeType->setCurrentIndex(0);  // "Close": an hourly bar carries its end
  settings.ui.cbxTimezone->setCurrentIndex(0);        // exchange time
  settings.ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
  settings.ui.chkUpdateTimer->setChecked(false);
  window_->historyQuestionAsked = true;
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));

  const HistoryTable& table = window_->historyTable;
  // Maps each symbol to its status text, so the checks do not depend on the order of the rows.
  const auto statuses = [&] {
    std::map<QString, QString> out;
    for (int row = 0; row < table.rowCount(); ++row)
      out[table.index(row, HistoryTable::kSymbol).data().toString()] = table.index(row, HistoryTable::kStatus).data().toString();
    return out;
  };
  // Triggers an attended run and keeps the events going until it ends; false means it did not end
  // within PumpUntil's time.
  const auto runAndWait = [&] {
    window_->ui.actUpdateHistory->trigger();
    return test::PumpUntil([&] { return !window_->historyRun()->InProgress(); });
  };

  // First run: every row as the selection ticks it.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) { form.ui.cmdOk->click(); });
  // The recorded boxes are cleared so that the run's boxes start from index 0.
  prompt_.Clear();
  ASSERT_TRUE(runAndWait());
  EXPECT_EQ(statuses(), (std::map<QString, QString>{{"ROSN", "Locked"}, {"VTBR", "Failed"}, {"SBER", "Done"},
                                                    {"GAZP", "Done"}, {"LKOH", "Done"}, {"ZZZZ", "Not Found"}}));
  // Two boxes: first the folder's problems (the locked and the damaged file), then the done
  // message that the alert setting asks for.
  ASSERT_EQ(prompt_.boxes().boxes.size(), 2u);
  EXPECT_TRUE(prompt_.boxes().boxes[0].text.startsWith(QStringLiteral("Не удалось обновить эти инструменты")))
      << "the folder's problems, told as the run ends";
  EXPECT_EQ(prompt_.boxes().boxes[1].text, QStringLiteral("Update History Done!"));

  // Daily: the stored bars stay, the last one is replaced, the new days follow.
  const auto sberNow = other.Read("SBER");
  // Seven bars in all: the four older stored bars, the last stored day written again from the
  // broker, and two new days.
  ASSERT_EQ(Stamps(sberNow), (std::vector<std::pair<int, int>>{
                                 {20160428, 0}, {20160429, 0}, {20160502, 0}, {20160503, 0}, {20160504, 0},
                                 {20160505, 0}, {20160506, 0}}));
  // The first four stored bars keep their values exactly; from index 4 on, the values come from
  // the broker.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBar(sberNow[i], sber[i])) << i;
  for (int i = 4; i < 7; ++i) EXPECT_TRUE(FromTheBroker(sberNow[i])) << i;

  // Hourly: the broker's bars from 09:00 on, stamped with their ends; the
  // stored 08:00 to 11:00 stay, 12:00 is replaced, the rest is added.
  const auto gazpNow = other.Read("GAZP");
  std::vector<std::pair<int, int>> hours;
  for (int hour = 8; hour <= 23; ++hour) hours.emplace_back(20160505, hour * 100000);
  hours.emplace_back(20160506, 0);
  hours.emplace_back(20160506, 100000);
  // Sixteen bars on the first day (08:00 to 23:00) and two on the next (00:00 and 01:00), eighteen
  // in all.
  ASSERT_EQ(Stamps(gazpNow), hours);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBar(gazpNow[i], gazp[i])) << i;
  for (std::size_t i = 4; i < gazpNow.size(); ++i) EXPECT_TRUE(FromTheBroker(gazpNow[i])) << i;

  // Empty: the 500 days up to the end, in date order.
  const auto lkohNow = other.Read("LKOH");
  ASSERT_EQ(lkohNow.size(), 500u);
  EXPECT_EQ(lkohNow.back().date, 20160506);
  // The first and last dates are 499 days apart, so the 500 daily bars cover every calendar day,
  // weekends included.
  EXPECT_EQ(lkohNow.front().date, 20141224);
  for (std::size_t i = 1; i < lkohNow.size(); ++i) ASSERT_LT(lkohNow[i - 1].date, lkohNow[i].date) << i;
  EXPECT_TRUE(std::all_of(lkohNow.begin(), lkohNow.end(), FromTheBroker));

  // The unknown symbol's single stored bar is still there, unchanged.
  EXPECT_TRUE(SameBar(other.Read("ZZZZ").at(0), StoredBar(20160504, 0, 50))) << "not found: untouched";

  // Second run: only SBER, reloaded in full with the fewest days the count allows (3 is read as 10): its older bars go.
  settings.ui.txtDownloadCandlesCount->setText(QStringLiteral("3"));
  // The selection form's handler ticks only SBER and asks for the full history to be loaded again.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    form.ui.cmdUncheckAll->click();
    QAbstractItemModel& model = *form.ui.table->model();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.index(row, HistoryTable::kSymbol).data().toString() == QStringLiteral("SBER"))
        model.setData(model.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    form.ui.cbxReloadAllHistory->setChecked(true);
    form.ui.cmdOk->click();
  });
  ASSERT_TRUE(runAndWait());
  // The rows that were not ticked show Skipped; the locked and the damaged file fail again just as
  // before.
  EXPECT_EQ(statuses(), (std::map<QString, QString>{{"ROSN", "Locked"}, {"VTBR", "Failed"}, {"SBER", "Done"},
                                                    {"GAZP", "Skipped"}, {"LKOH", "Skipped"}, {"ZZZZ", "Skipped"}}));
  const auto reloaded = other.Read("SBER");
  std::vector<std::pair<int, int>> tenDays;
  for (int date : {20160427, 20160428, 20160429, 20160430, 20160501, 20160502, 20160503, 20160504, 20160505, 20160506})
    tenDays.emplace_back(date, 0);
  // After a full reload, only ten broker days remain; the stored bars before them are gone.
  EXPECT_EQ(Stamps(reloaded), tenDays);
  EXPECT_TRUE(std::all_of(reloaded.begin(), reloaded.end(), FromTheBroker));
  for (int row = 0; row < table.rowCount(); ++row) {
    if (table.index(row, HistoryTable::kSymbol).data().toString() != QStringLiteral("SBER")) continue;
    // The dates in the table use the day.month.year form.
    EXPECT_EQ(table.index(row, HistoryTable::kFirstDate).data().toString(), QStringLiteral("27.04.2016"));
    EXPECT_EQ(table.index(row, HistoryTable::kLastDate).data().toString(), QStringLiteral("06.05.2016"));
  }
  // The skipped hourly file still has the eighteen bars the first run left.
  EXPECT_EQ(other.Read("GAZP").size(), gazpNow.size()) << "skipped: untouched";
}

TEST_F(RealLibraries, ViewDeleteAndCreateActOnSingleSecurities) {
  const std::string data = folder_ + "data";
  void* quillon = loader_.Load(kQuillonLibrary);
  auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(loader_.Symbol(quillon, "CreateMetastockDataFile"));
  // An intraday security with a 5-minute interval and three bars 5 minutes apart.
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
  // The folders are opened and scanned without connecting, which is enough to fill the table's
  // rows for View and Delete.
  window_->OpenDataFolders();
  window_->historyTable.Scan(*window_->portfolioGroup);

  QStringList viewed;
  test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
    viewed << test::WithoutIsolates(view.windowTitle()) << view.ui.lblCandlesCount->text();
    // Row 2 is the third bar. Its seven cells are the count, the time stamp, the four prices and
    // the volume.
    for (int column = 0; column < 7; ++column) viewed << view.ui.table->item(2, column)->text();
    EXPECT_TRUE(view.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/ms_data_view.png")));
    view.ui.cmdClose->click();
  });
  // The first argument chooses the button column and the second the row in the table.
  window_->tableHistoryButtonClick(HistoryTable::kView, 0);
  EXPECT_EQ(viewed, (QStringList{"Data View THREE", "Count of candles 3", "3", "2016-05-04 10:10:00", "1.5000",
                                 "2.0000", "1.0000", "1.7500", "1500"}));

  // Delete is refused while a run is in progress.
  window_->historyRun()->Begin(true);
  // The run was started by hand with Begin, so Delete meets a run in progress and only shows the
  // waiting box.
  window_->tableHistoryButtonClick(HistoryTable::kDelete, 0);
  // The run is cancelled straight away so the rest of the test begins idle.
  window_->historyRun()->Cancel({});
  ASSERT_EQ(prompt_.boxes().boxes.size(), 1u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("Подождите окончания обновления истории."));

  // Create: 13 characters are refused before the form, 12 open it.
  window_->CreateMSDataFile(QStringLiteral("ABCDEFGHIJKLM"));
  // A 13-letter symbol is refused with a box, and no form opens.
  ASSERT_EQ(prompt_.boxes().boxes.size(), 2u);
  EXPECT_EQ(prompt_.boxes().boxes[1].text,
            QStringLiteral("В MetaStock невозможно создать символ, имя которого содержит больше 12 букв."));
  // It starts as true, so the check fails if the form's handler never runs.
  bool intervalShown = true;
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    // The symbol was passed in lower case and the form shows it in upper case.
    EXPECT_EQ(form.ui.txtSymbol->text(), QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(form.ui.txtPath->text(), QString::fromStdString(data));
    EXPECT_FALSE(form.ui.cmdOk->isEnabled()) << "no name yet";
    EXPECT_TRUE(form.ui.cbxInterval->isVisible()) << "intraday first";
    // Fifty Cyrillic letters are cut to 45. In a single-byte code page, one letter takes one byte.
    form.ui.txtName->setText(QString(50, QChar(0x0416)));
    EXPECT_EQ(form.ui.txtName->text().size(), 45) << "45 bytes of the code page";
    EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/create_ms_file.png")));
    form.ui.txtName->setText(QStringLiteral("Daily file"));
    // Choosing index 1, the daily periodicity, hides the interval box.
    form.ui.cbxPeriodicy->setCurrentIndex(1);
    intervalShown = form.ui.cbxInterval->isVisible();
    form.ui.cmdOk->click();
  });
  window_->CreateMSDataFile(QStringLiteral("abcdefghijkl"));
  EXPECT_FALSE(intervalShown);
  ASSERT_EQ(prompt_.boxes().boxes.size(), 3u);
  EXPECT_EQ(prompt_.boxes().boxes[2].text, QStringLiteral("MetaStock Data File has been successfully created!"));

  // The new daily security is found again by Delete.
  window_->OpenDataFolders();
  window_->historyTable.Scan(*window_->portfolioGroup);
  ASSERT_EQ(window_->historyTable.rowCount(), 2);
  // The scan order is not assumed; the daily row is found by its periodicity.
  const int daily = window_->historyTable.Row(0).security.periodicity == 'D' ? 0 : 1;
  prompt_.answers = {IPrompt::Yes};
  window_->tableHistoryButtonClick(HistoryTable::kDelete, daily);
  // Delete adds two boxes: the confirmation, answered Yes, and the report that the security was
  // deleted.
  ASSERT_EQ(prompt_.boxes().boxes.size(), 5u);
  EXPECT_EQ(prompt_.boxes().boxes[3].text, QStringLiteral("Вы действительно хотите удалить '") +
                                               OutsideText(QStringLiteral("ABCDEFGHIJKL")) +
                                               QStringLiteral(", D'\nиз папки ") +
                                               OutsideText(QString::fromStdString(data)) + QStringLiteral("?"));
  EXPECT_EQ(prompt_.boxes().boxes[4].text, QStringLiteral("Инструмент был удален."));
  ASSERT_EQ(window_->historyTable.rowCount(), 1);
  // Only the intraday security is left, both in the table and in the folder.
  EXPECT_EQ(window_->historyTable.Row(0).security.periodicity, 'I');
  window_->OpenDataFolders();
  EXPECT_EQ(window_->portfolioGroup->GetFirst()->GetCount(), 1);
  CloseDataFolders(*window_->portfolioGroup);
}

// The History page at the window's default size: columns as wide as their
// texts, a header click sorts, and each row's buttons act on their own
// security whatever the order.
TEST_F(RealLibraries, TheHistoryTableSortsOnAHeaderClickAndItsButtonsKeepTheirRows) {
  // Scanned in this order.
  const std::string data = folder_ + "data";
  AddSecurity(data, "Sberbank 60 min", "SBER", 'I', 60);
  AddSecurity(data, "Gazprom", "GAZP", 'D', 0);
  AddSecurity(data, "Aeroflot", "AFLT", 'D', 0);
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  // The size the main window has by default, which the column-width and scroll-bar checks below
  // depend on.
  window_->resize(761, 605);
  window_->show();
  // Asked for while not connected: the rows wait for their answers until Stop below.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) { form.ui.cmdOk->click(); });
  // The run starts without a connection, so every row stays waiting until the Stop action below.
  window_->ui.actUpdateHistory->trigger();
  ASSERT_TRUE(window_->historyRun()->InProgress());

  QTableView* view = window_->ui.tableHistory;
  QHeaderView* header = view->horizontalHeader();
  const QAbstractItemModel& shown = *view->model();
  const auto column = [&](int c) {
    QStringList texts;
    for (int row = 0; row < shown.rowCount(); ++row) texts << shown.index(row, c).data().toString();
    return texts;
  };
  ASSERT_EQ(column(HistoryTable::kSymbol), (QStringList{"SBER", "GAZP", "AFLT"})) << "the scan's order until a click";
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history_default_size.png")));

  // Every text and header fits its column, the status column every state a run gives.
  const auto notFound = [this](const char* symbol) { static_cast<IConnectionHost&>(*window_).OnSearchIssue(symbol); };
  // One row is given the Not Found status first, so the status column has to make room for the
  // longest state a run gives.
  notFound("GAZP");
  const QAbstractItemView* cells = view;
  for (int c = HistoryTable::kId; c <= HistoryTable::kStatus; ++c) {
    EXPECT_GE(view->columnWidth(c), cells->sizeHintForColumn(c)) << c;
    EXPECT_GE(view->columnWidth(c), header->sectionSizeHint(c)) << c;
  }
  // The two button columns have a fixed width of 35 pixels.
  EXPECT_EQ(view->columnWidth(HistoryTable::kView), 35);
  EXPECT_EQ(view->columnWidth(HistoryTable::kDelete), 35);
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "the default size shows every column";

  // Clicks the centre of the section, as a user would, so the header's own sort handling runs.
  const auto clickHeader = [&](int c) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
  };
  clickHeader(HistoryTable::kSymbol);
  EXPECT_EQ(column(HistoryTable::kSymbol), (QStringList{"AFLT", "GAZP", "SBER"}));
  EXPECT_GE(view->columnWidth(HistoryTable::kSymbol), header->sectionSizeHint(HistoryTable::kSymbol))
      << "the sorted column has room for its arrow";
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history_sorted.png")));
  // A second click sorts in descending order, which here happens to match the scan order.
  clickHeader(HistoryTable::kSymbol);
  EXPECT_EQ(column(HistoryTable::kSymbol), (QStringList{"SBER", "GAZP", "AFLT"}));
  EXPECT_EQ(header->sortIndicatorSection(), HistoryTable::kSymbol);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // Sorted by status, rows stay where they are while statuses change; the next click sorts again.
  clickHeader(HistoryTable::kStatus);
  // Not Found comes before Waiting. The two waiting rows keep their order from the descending sort
  // before.
  ASSERT_EQ(column(HistoryTable::kSymbol), (QStringList{"GAZP", "SBER", "AFLT"}));
  // A changed status does not move the row while the sort column stays as it is.
  notFound("AFLT");
  EXPECT_EQ(column(HistoryTable::kSymbol), (QStringList{"GAZP", "SBER", "AFLT"}));
  clickHeader(HistoryTable::kStatus);
  // Two more clicks, descending and then ascending again, sort by the new statuses.
  clickHeader(HistoryTable::kStatus);
  EXPECT_EQ(column(HistoryTable::kStatus), (QStringList{"Not Found", "Not Found", "Waiting"}));
  window_->ui.actStopUpdateHistory->trigger();
  ASSERT_FALSE(window_->historyRun()->InProgress());

  // The buttons of a row act on that row's security.
  clickHeader(HistoryTable::kSymbol);
  ASSERT_EQ(column(HistoryTable::kSymbol), (QStringList{"AFLT", "GAZP", "SBER"}));
  // ClickCell clicks the cell on the screen, so the view's button delegate handles it, not the
  // window's handler.
  const auto click = [&](int row, int c) { test::ClickCell(*view, shown.index(row, c)); };
  QString viewed;
  const auto viewRow = [&](int row) {
    viewed.clear();
    test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& dataView) {
      viewed = test::WithoutIsolates(dataView.windowTitle());
      EXPECT_EQ(&dataView, window_->dataView) << "one data view for the program's life";
      dataView.ui.cmdClose->click();
    });
    click(row, HistoryTable::kView);
  };
  // Row 2 in ascending symbol order is SBER, so the view's title has to name SBER.
  viewRow(2);
  EXPECT_EQ(viewed, QStringLiteral("Data View SBER"));

  prompt_.answers = {IPrompt::Yes};
  // Row 0 is AFLT in this order, and the confirmation has to name AFLT.
  click(0, HistoryTable::kDelete);
  ASSERT_EQ(prompt_.boxes().boxes.size(), 2u);
  EXPECT_TRUE(test::WithoutIsolates(prompt_.boxes().boxes[0].text).contains(QStringLiteral("'AFLT, D'")))
      << prompt_.boxes().boxes[0].text.toStdString();
  ASSERT_EQ(column(HistoryTable::kSymbol), (QStringList{"GAZP", "SBER"}));
  // With AFLT gone, row 0 is GAZP: the buttons follow the rows that are left.
  viewRow(0);
  EXPECT_EQ(viewed, QStringLiteral("Data View GAZP"));
}

// Folders cross into libQuillon.so in the ANSI code page (Windows-1251 here)
// and are the file system's UTF-8 folders of the same name.
TEST_F(RealLibraries, AFolderWithCyrillicLettersAndBlanksIsScannedUpdatedViewedAndChanged) {
  // Only the parent folder is made; the folder with blanks is created by the library when the
  // security is created.
  const std::string data = folder_ + "Данные/папка с пробелами";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_ + "Данные")));
  const QString folder = QString::fromStdString(data);
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(folder);

  // Create, from the found instrument's symbol.
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    EXPECT_EQ(form.ui.txtPath->text(), folder);
    form.ui.txtName->setText(QStringLiteral("Сбербанк"));
    form.ui.cbxPeriodicy->setCurrentIndex(1);
    form.ui.cmdOk->click();
  });
  // The data folder comes from the settings list, and the symbol fills the form.
  window_->CreateMSDataFile(QStringLiteral("SBER"));
  ASSERT_EQ(prompt_.boxes().boxes.size(), 1u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("MetaStock Data File has been successfully created!"));
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/MASTER")));
  // The parent holds exactly one entry, under its UTF-8 name, so the folder name came back out of
  // the code page unchanged.
  EXPECT_EQ(QDir(QString::fromStdString(folder_ + "Данные")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("папка с пробелами")});

  // Scan and update, with the candle dump in a Cyrillic folder too.
  broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
  window_->settingsDialog->ui.txtDownloadCandlesCount->setText(QStringLiteral("10"));
  window_->settingsDialog->ui.chkUpdateTimer->setChecked(false);
  window_->historyQuestionAsked = true;
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  // The dump's data home is also a Cyrillic folder with a blank in it.
  const std::string dataHome = folder_ + "Данные/домашняя папка";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  window_->ui.chkLogHistoryCandles->setChecked(true);
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(test::PumpUntil([&] { return !window_->historyRun()->InProgress(); }));
  const QString dump = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hist.log");
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(window_->historyTable.rowCount(), 1);
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Done"));
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kLastDate).data().toString(), QStringLiteral("06.05.2016"));
  // The dump went under that folder, as its path shows.
  EXPECT_TRUE(dump.startsWith(QString::fromStdString(dataHome))) << dump.toStdString();
  EXPECT_TRUE(QFile::exists(dump));

  // View.
  QString count;
  test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
    count = view.ui.lblCandlesCount->text();
    view.ui.cmdClose->click();
  });
  window_->tableHistoryButtonClick(HistoryTable::kView, 0);
  // Ten candles: the count set above, all from the broker.
  EXPECT_EQ(count, QStringLiteral("Count of candles 10"));

  // Delete.
  prompt_.Clear();
  prompt_.answers = {IPrompt::Yes};
  window_->tableHistoryButtonClick(HistoryTable::kDelete, 0);
  ASSERT_EQ(prompt_.boxes().boxes.size(), 2u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text,
            QStringLiteral("Вы действительно хотите удалить '") + OutsideText(QStringLiteral("SBER")) +
                QStringLiteral(", D'\nиз папки ") + OutsideText(folder) + QStringLiteral("?"));
  EXPECT_EQ(prompt_.boxes().boxes[1].text, QStringLiteral("Инструмент был удален."));
  window_->OpenDataFolders();
  ASSERT_NE(window_->portfolioGroup->GetFirst(), nullptr);
  // The folder is still there and still opens, but it holds no securities now.
  EXPECT_EQ(window_->portfolioGroup->GetFirst()->GetCount(), 0);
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
  // Index 2 of the zone list is set in the settings; the selection form must open showing that
  // zone.
  window_->settingsDialog->ui.cbxTimezone->setCurrentIndex(2);

  // Cancelled: back to idle, the rows as the scan left them.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    EXPECT_EQ(form.ui.cbxTimezone->currentIndex(), 2) << "the settings' zone";
    form.ui.cmdCancel->click();
  });
  // The form's handler cancels it, so the trigger returns with no run going.
  window_->ui.actUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
  EXPECT_TRUE(window_->ui.actUpdateHistory->isEnabled());
  // The lower-case text is the status the scan gave; a cancelled selection leaves it as it is.
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("waiting"));
  EXPECT_TRUE(prompt_.boxes().boxes.empty());

  // Accepted with every row unticked and another zone: nothing is sent and the run ends with its message.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    form.ui.cmdUncheckAll->click();
    // A zone chosen in the form is written back to the settings, as the check below shows.
    form.ui.cbxTimezone->setCurrentIndex(3);
    form.ui.cmdOk->click();
  });
  window_->ui.actUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
  // Every row was unticked, so the only row shows Skipped.
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Skipped"));
  EXPECT_EQ(window_->settingsDialog->ui.cbxTimezone->currentIndex(), 3);
  ASSERT_EQ(prompt_.boxes().boxes.size(), 1u);
  EXPECT_EQ(prompt_.boxes().boxes[0].text, QStringLiteral("Update History Done!"));
  EXPECT_EQ(prompt_.boxes().boxes[0].title, QStringLiteral("Lumero Updater"));
  EXPECT_FALSE(window_->timerUpdateHistory.isActive()) << "the timer setting is off";
  window_->resize(900, 400);
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/main_window_history.png")));
}

// The first login's question waits while a box is open; a timer run that began
// meanwhile does what the question offers, and the question keeps out of it.
TEST_F(RealLibraries, AFirstLoginQuestionThatWaitedLeavesARunThatBeganAlone) {
  const std::string data = folder_ + "data";
  ASSERT_NO_FATAL_FAILURE(AddSecurity(data, "Sber", "SBER", 'D', 0));
  ASSERT_NO_FATAL_FAILURE(AddSecurity(data, "Gazprom", "GAZP", 'D', 0));
  broker_.must("history_end 1462492800");
  window_->settingsDialog->ui.lbMetatockDataDir->addItem(QString::fromStdString(data));
  window_->settingsDialog->ui.txtDownloadCandlesCount->setText(QStringLiteral("10"));
  prompt_.answers = {IPrompt::No};

  bool begun = false;
  QDialog box(window_.get());  // a dialog the user has open while the login comes
  // The lambda has the dialog as its context and runs once the dialog's exec loop has started, so
  // the login happens while the dialog is open.
  QTimer::singleShot(0, &box, [&] {
    window_->ui.actConnect->trigger();
    EXPECT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
    // The broker holds back its answers, so the run is still going when the question's turn comes.
    broker_.must("hold");  // the answers wait: the run is still on when the question's turn comes
    // The unattended run begins while the dialog is still open and the question is still waiting.
    window_->timerUpdateHistoryTimer();
    begun = window_->historyRun()->InProgress();
    // Rejecting the dialog ends exec, and OpenNow returns.
    box.reject();
  });
  // OpenNow runs the dialog as its own frame, and the first login's question waits for it to
  // close.
  prompt_.OpenNow(&box, [&box] { box.exec(); });
  ASSERT_TRUE(begun);
  // The waiting question's turn comes a moment after the box.
  test::PumpUntil([] { return false; }, 500);
  // Even after the question's turn, the run is still going, because nothing cancelled or restarted
  // it.
  EXPECT_TRUE(window_->historyRun()->InProgress());
  // The broker sends what it held back, and the run can finish.
  broker_.must("flush");
  ASSERT_TRUE(test::PumpUntil([&] { return !window_->historyRun()->InProgress(); }));
  const HistoryTable& table = window_->historyTable;
  ASSERT_EQ(table.rowCount(), 2);
  for (int row = 0; row < table.rowCount(); ++row)
    EXPECT_EQ(table.index(row, HistoryTable::kStatus).data().toString(), QStringLiteral("Done")) << row;
  // The question never showed, because the run that had already begun did what it would have
  // offered.
  for (const auto& shown : prompt_.boxes().boxes)
    EXPECT_NE(shown.text, QStringLiteral("Do you want to download history and update Metastock files?"));
}

}  // namespace
}  // namespace lumero
