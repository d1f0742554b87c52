// The main window with the real libGelvo.so and libQuillon.so from the build's
// program folder, against the fake broker running as a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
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
#include "logic/history_offer.h"
#include "logic/library_loader.h"
#include "msfl/msfl.h"
#include "pump_until.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "window_seams.h"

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

class RealLibraries : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    folder_ = dir_.path().toStdString() + "/";
    // Two entries for the one broker: a reconnection must move to the second.
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("first") << "</s><s>"
                                           << broker_.url("second") << "</s></list>";
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword>"
                                             "</SETTINGS>";
    MainWindowServices services = Services(loader_, folder_ + "lumero.cfg", folder_);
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
  std::unique_ptr<TfrmMain> window_;
};

TEST_F(RealLibraries, ConnectsLogsInAndAfterALossReconnectsToTheNextServer) {
  prompt_.answers = {IPrompt::No};  // no data folder yet: not now
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); })) << Panel(0).toStdString();
  EXPECT_EQ(Panel(1), QStringLiteral("Подключено к ") + QString::fromStdString(broker_.url("first")));
  EXPECT_EQ(window_->trayIconIndex, 0);

  broker_.must("end");
  ASSERT_TRUE(test::PumpUntil([&] { return window_->connection()->ReconnectArmed(); }));
  EXPECT_EQ(Panel(0), QStringLiteral("Отключено."));
  ASSERT_TRUE(test::PumpUntil([&] {
    return Panel(1) == QStringLiteral("Подключено к ") + QString::fromStdString(broker_.url("second"));
  }));
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  EXPECT_TRUE(broker_.wait_streams(2));
}

TEST_F(RealLibraries, AWrongPasswordEndsDisconnectedWithTheQuestion) {
  broker_.must("auth 3");
  prompt_.answers = {IPrompt::No};
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.shown.empty(); }));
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
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Do you want to download history and update Metastock files?"));

  broker_.must("end");
  ASSERT_TRUE(test::PumpUntil([&] { return window_->connection()->ReconnectArmed(); }));
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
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
  ASSERT_TRUE(test::PumpUntil([&] { return Panel(0) == QStringLiteral("Подключено."); }));
  const std::size_t shown = prompt_.shown.size();

  const std::string dataHome = folder_ + "home";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  window_->ui.chkLogHistoryCandles->setChecked(true);
  window_->timerUpdateHistoryTimer();
  ASSERT_TRUE(window_->historyRun()->InProgress());
  EXPECT_FALSE(window_->ui.actUpdateHistory->isEnabled());
  ASSERT_TRUE(test::PumpUntil([&] { return !window_->historyRun()->InProgress(); }));
  const HistoryTable& table = window_->historyTable;
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("Done"));
  EXPECT_EQ(table.index(1, HistoryTable::kStatus).data().toString(), QStringLiteral("Not Found"));
  // Every row's buttons show the one picture of their kind: thousands of rows hold no copies of it.
  const auto picture = [&](int row, int column) {
    auto* button = qobject_cast<QToolButton*>(window_->ui.tableHistory->indexWidget(table.index(row, column)));
    return button != nullptr ? button->icon().cacheKey() : 0;
  };
  for (const int column : {int(HistoryTable::kView), int(HistoryTable::kDelete)}) {
    EXPECT_NE(picture(0, column), 0);
    EXPECT_EQ(picture(0, column), picture(1, column));
  }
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

// A data folder written through our own file library, as another program
// sharing it sees it: its own copy of the library, its own locks.
class OtherProgramsFolder {
 public:
  struct Security {
    const char* name;
    const char* symbol;
    char periodicity;
    int interval;
    std::vector<PriceRec> bars;
  };

  OtherProgramsFolder() { EXPECT_EQ(msfl::Initialise(msfl::kApiVersion), msfl::kOk); }
  ~OtherProgramsFolder() {
    if (number_ != 0) msfl::CloseFolder(number_);
    msfl::ShutDown();
  }
  void Create(const std::string& path, const std::vector<Security>& securities) {
    ASSERT_EQ(msfl::OpenFolder(path.c_str(), &number_, msfl::kOpenCreate), msfl::kOk);
    for (const Security& s : securities) {
      SecurityInfo info{};
      info.size = sizeof info;
      std::strncpy(info.name, s.name, sizeof info.name - 1);
      std::strncpy(info.symbol, s.symbol, sizeof info.symbol - 1);
      info.periodicity = s.periodicity;
      info.interval = static_cast<std::uint16_t>(s.interval);
      ASSERT_EQ(msfl::AddSecurity(number_, &info, 0), msfl::kOk) << s.symbol;
      ASSERT_EQ(msfl::LockSecurity(info.handle, msfl::kLockWrite), msfl::kOk);
      for (const PriceRec& bar : s.bars) ASSERT_EQ(msfl::WriteRecord(info.handle, &bar, msfl::kReplaceOrInsert), msfl::kOk);
      msfl::WriteSummary summary{};
      summary.size = sizeof summary;
      ASSERT_EQ(msfl::FlushWrites(info.handle, &summary), msfl::kOk);
      ASSERT_EQ(msfl::UnlockSecurity(info.handle), msfl::kOk);
      handles_[s.symbol] = info.handle;
    }
  }
  void Lock(const std::string& symbol) { ASSERT_EQ(msfl::LockSecurity(handles_.at(symbol), msfl::kLockWrite), msfl::kOk); }
  std::vector<PriceRec> Read(const std::string& symbol) {
    const msfl::SecurityHandle h = handles_.at(symbol);
    std::vector<PriceRec> bars(msfl::kMaxRecords);
    std::uint16_t count = 0;
    EXPECT_EQ(msfl::LockSecurity(h, msfl::kLockRead), msfl::kOk) << symbol;
    EXPECT_EQ(msfl::CountRecords(h, &count), msfl::kOk) << symbol;
    const msfl::RecordKey from{0, 0};
    if (count > 0) {
      EXPECT_EQ(msfl::ReadRecords(h, bars.data(), &from, &count, msfl::kFromKey), msfl::kOk) << symbol;
    }
    msfl::UnlockSecurity(h);
    bars.resize(count);
    return bars;
  }

 private:
  msfl::FolderNumber number_ = 0;
  std::map<std::string, msfl::SecurityHandle> handles_;
};

PriceRec StoredBar(int date, int time, float price) { return PriceRec{date, time, price, price + 1, price - 1, price, 10, 0, 0}; }

bool SameBar(const PriceRec& a, const PriceRec& b) {
  return a.date == b.date && a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low &&
         a.close == b.close && a.volume == b.volume;
}

// The fake broker's prices are 100 and more, the stored ones below 100.
bool FromTheBroker(const PriceRec& r) { return r.open >= 100 && r.high > r.close && r.close > r.open && r.low < r.open; }

std::vector<std::pair<int, int>> Stamps(const std::vector<PriceRec>& bars) {
  std::vector<std::pair<int, int>> out;
  for (const PriceRec& r : bars) out.emplace_back(r.date, r.time);
  return out;
}

TEST_F(RealLibraries, AHistoryRunBringsEverySecurityOfTheFolderUpToDate) {
  const std::string data = folder_ + "data";
  std::vector<PriceRec> sber, gazp;
  for (int date : {20160428, 20160429, 20160502, 20160503, 20160504})
    sber.push_back(StoredBar(date, 0, 10 + static_cast<float>(sber.size())));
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
  std::ofstream(data + "/F2.DAT", std::ios::binary | std::ios::trunc) << "xx";
  ASSERT_NO_FATAL_FAILURE(other.Lock("ROSN"));

  broker_.must("history_end 1462492800");  // 2016-05-06 00:00 UTC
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
  const auto statuses = [&] {
    std::map<QString, QString> out;
    for (int row = 0; row < table.rowCount(); ++row)
      out[table.index(row, HistoryTable::kSymbol).data().toString()] = table.index(row, HistoryTable::kStatus).data().toString();
    return out;
  };
  const auto runAndWait = [&] {
    window_->ui.actUpdateHistory->trigger();
    return test::PumpUntil([&] { return !window_->historyRun()->InProgress(); });
  };

  // First run: every row as the selection ticks it.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) { form.ui.cmdOk->click(); });
  prompt_.shown.clear();
  prompt_.answers = {IPrompt::Ok};
  ASSERT_TRUE(runAndWait());
  EXPECT_EQ(statuses(), (std::map<QString, QString>{{"ROSN", "Locked"}, {"VTBR", "Failed"}, {"SBER", "Done"},
                                                    {"GAZP", "Done"}, {"LKOH", "Done"}, {"ZZZZ", "Not Found"}}));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Update History Done!"));

  // Daily: the stored bars stay, the last one is replaced, the new days follow.
  const auto sberNow = other.Read("SBER");
  ASSERT_EQ(Stamps(sberNow), (std::vector<std::pair<int, int>>{
                                 {20160428, 0}, {20160429, 0}, {20160502, 0}, {20160503, 0}, {20160504, 0},
                                 {20160505, 0}, {20160506, 0}}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBar(sberNow[i], sber[i])) << i;
  for (int i = 4; i < 7; ++i) EXPECT_TRUE(FromTheBroker(sberNow[i])) << i;

  // Hourly: the broker's bars from 09:00 on, stamped with their ends; the
  // stored 08:00 to 11:00 stay, 12:00 is replaced, the rest is added.
  const auto gazpNow = other.Read("GAZP");
  std::vector<std::pair<int, int>> hours;
  for (int hour = 8; hour <= 23; ++hour) hours.emplace_back(20160505, hour * 100000);
  hours.emplace_back(20160506, 0);
  hours.emplace_back(20160506, 100000);
  ASSERT_EQ(Stamps(gazpNow), hours);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBar(gazpNow[i], gazp[i])) << i;
  for (std::size_t i = 4; i < gazpNow.size(); ++i) EXPECT_TRUE(FromTheBroker(gazpNow[i])) << i;

  // Empty: the 500 days up to the end, in date order.
  const auto lkohNow = other.Read("LKOH");
  ASSERT_EQ(lkohNow.size(), 500u);
  EXPECT_EQ(lkohNow.back().date, 20160506);
  EXPECT_EQ(lkohNow.front().date, 20141224);
  for (std::size_t i = 1; i < lkohNow.size(); ++i) ASSERT_LT(lkohNow[i - 1].date, lkohNow[i].date) << i;
  EXPECT_TRUE(std::all_of(lkohNow.begin(), lkohNow.end(), FromTheBroker));

  EXPECT_TRUE(SameBar(other.Read("ZZZZ").at(0), StoredBar(20160504, 0, 50))) << "not found: untouched";

  // Second run: only SBER, reloaded in full with three days: its older bars go.
  settings.ui.txtDownloadCandlesCount->setText(QStringLiteral("3"));
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    form.ui.cmdUncheckAll->click();
    QAbstractItemModel& model = *form.ui.table->model();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.index(row, HistoryTable::kSymbol).data().toString() == QStringLiteral("SBER"))
        model.setData(model.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    form.ui.cbxReloadAllHistory->setChecked(true);
    form.ui.cmdOk->click();
  });
  prompt_.answers = {IPrompt::Ok};
  ASSERT_TRUE(runAndWait());
  EXPECT_EQ(statuses(), (std::map<QString, QString>{{"ROSN", "Locked"}, {"VTBR", "Failed"}, {"SBER", "Done"},
                                                    {"GAZP", "Skipped"}, {"LKOH", "Skipped"}, {"ZZZZ", "Skipped"}}));
  const auto reloaded = other.Read("SBER");
  EXPECT_EQ(Stamps(reloaded), (std::vector<std::pair<int, int>>{{20160504, 0}, {20160505, 0}, {20160506, 0}}));
  EXPECT_TRUE(std::all_of(reloaded.begin(), reloaded.end(), FromTheBroker));
  for (int row = 0; row < table.rowCount(); ++row) {
    if (table.index(row, HistoryTable::kSymbol).data().toString() != QStringLiteral("SBER")) continue;
    EXPECT_EQ(table.index(row, HistoryTable::kFirstDate).data().toString(), QStringLiteral("04.05.2016"));
    EXPECT_EQ(table.index(row, HistoryTable::kLastDate).data().toString(), QStringLiteral("06.05.2016"));
  }
  EXPECT_EQ(other.Read("GAZP").size(), gazpNow.size()) << "skipped: untouched";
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
  test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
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
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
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
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
    EXPECT_EQ(form.ui.cbxTimezone->currentIndex(), 2) << "the settings' zone";
    form.ui.cmdCancel->click();
  });
  window_->ui.actUpdateHistory->trigger();
  EXPECT_FALSE(window_->historyRun()->InProgress());
  EXPECT_TRUE(window_->ui.actUpdateHistory->isEnabled());
  EXPECT_EQ(window_->historyTable.index(0, HistoryTable::kStatus).data().toString(), QStringLiteral("waiting"));
  EXPECT_TRUE(prompt_.shown.empty());

  // Accepted with every row unticked and another zone: nothing is sent and the run ends with its message.
  test::WhenShown<TfrmSelectUpdateItems>([](TfrmSelectUpdateItems& form) {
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
