// Data folders with problems under the update timer, as users leave the
// program running: the main window with the real libGelvo.so and
// libQuillon.so against the fake broker, configured folders that are
// missing, a file, a loop of symbolic links, an empty folder (a drive not
// mounted) and one with a damaged MASTER, and beside good securities one
// whose price file is cut short and one that is full. Each problem is told
// once, in a box that names it and waits on screen unanswered, while the
// timer's runs go on writing the good securities.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "broker_process.h"
#include "forms/desktop_prompt.h"
#include "forms/main_form.h"
#include "logic/libraries/library_loader.h"
#include "logic/libraries/library_message_boxes.h"
#include "other_programs_folder.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"
#include "without_isolates.h"

namespace lumero {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEnd = 1462492800;  // 2016-05-06 00:00 UTC, the broker's last candle
constexpr int kRunWaitMs = 60000;
const std::vector<std::string> kGood = {"G0", "G1", "G2", "G3", "G4"};
const std::vector<std::string> kOnFullDisk = {"F0", "F1", "F2"};

// Boxes answered from the tests' script when someone waits for the answer,
// and on screen as the program shows them when they only tell.
class ToldOnScreenBoxes final : public IBoxPresenter {
 public:
  void Show(const IPrompt::Box& box, bool awaited, const QObject* over,
            std::function<void(IPrompt::Button)> answered) override {
    if (awaited)
      recorded.Show(box, awaited, over, std::move(answered));
    else
      desktop.Show(box, awaited, over, std::move(answered));
  }
  void CloseOpen() override {
    recorded.CloseOpen();
    desktop.CloseOpen();
  }
  void Raise(const std::vector<const QObject*>& dialogs) override { desktop.Raise(dialogs); }
  test::RecordingBoxes recorded;
  DesktopBoxes desktop;
};

struct ToldOnScreenHolder {
  ToldOnScreenBoxes presenter;
};

// The program's prompt service over those boxes; notes each box told as it is told.
class ToldOnScreen final : private ToldOnScreenHolder, public PromptService {
 public:
  ToldOnScreen() : PromptService(presenter) {}
  void Ask(const Box& box, const QObject* context, Answered answered) override {
    if (!answered) told.push_back(box.text);
    PromptService::Ask(box, context, std::move(answered));
  }
  std::vector<QString> told;
  test::RecordingBoxes& recorded = presenter.recorded;
};

std::vector<QMessageBox*> BoxesOnScreen() {
  std::vector<QMessageBox*> open;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) open.push_back(box);
  return open;
}

PriceRec HourBar(std::time_t t, float price) {
  std::tm cal{};
  gmtime_r(&t, &cal);
  return test::StoredBar((cal.tm_year + 1900) * 10000 + (cal.tm_mon + 1) * 100 + cal.tm_mday,
                         (cal.tm_hour * 10000 + cal.tm_min * 100) * 10, price);
}

class DataProblemsUnderTheTimer : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    std::vector<test::OtherProgramsFolder::Security> securities;
    for (const std::string& symbol : kGood)
      securities.push_back({"Good " + symbol, symbol, 'D', 0,
                            {test::StoredBar(20160427, 0, 10), test::StoredBar(20160428, 0, 11),
                             test::StoredBar(20160429, 0, 12)}});
    securities.push_back({"Cut short", "CUT", 'D', 0, {test::StoredBar(20160428, 0, 10), test::StoredBar(20160429, 0, 11)}});
    // Hourly bars up to 14 hours before the broker's end: not one more fits.
    std::vector<PriceRec> full;
    for (unsigned i = 0; i < msfl::kMaxRecords; ++i)
      full.push_back(HourBar(kEnd - 14 * 3600 - static_cast<std::time_t>(msfl::kMaxRecords - 1 - i) * 3600, 20));
    securities.push_back({"Full", "FULL", 'I', 60, full});
    ASSERT_NO_FATAL_FAILURE(other_.Create(data_, securities));
    // The sixth security's price file loses the end of its last record.
    fs::resize_file(data_ + "/F6.DAT", fs::file_size(data_ + "/F6.DAT") - 3);

    fs::create_directory(folder_ + "unmounted");
    std::ofstream(folder_ + "afile") << "not a folder";
    fs::create_symlink(folder_ + "loop2", folder_ + "loop1");
    fs::create_symlink(folder_ + "loop1", folder_ + "loop2");
    msfl::FolderNumber damaged = 0;
    ASSERT_EQ(msfl::OpenFolder((folder_ + "damaged").c_str(), &damaged, msfl::kOpenCreate), msfl::kOk);
    SecurityInfo info{};
    info.size = sizeof info;
    std::strcpy(info.symbol, "D1");
    info.periodicity = 'D';
    ASSERT_EQ(msfl::AddSecurity(damaged, &info, 0), msfl::kOk);
    ASSERT_EQ(msfl::CloseFolder(damaged), msfl::kOk);
    fs::resize_file(folder_ + "damaged/MASTER", 20);
    // A full disk: every write of the folder fails, its reads go on.
    msfl::FolderNumber disk = 0;
    ASSERT_EQ(msfl::OpenFolder(full_.c_str(), &disk, msfl::kOpenCreate), msfl::kOk);
    for (const std::string& symbol : kOnFullDisk) {
      SecurityInfo security{};
      security.size = sizeof security;
      std::strcpy(security.symbol, symbol.c_str());
      security.periodicity = 'D';
      ASSERT_EQ(msfl::AddSecurity(disk, &security, 0), msfl::kOk);
      ASSERT_EQ(msfl::LockSecurity(security.handle, msfl::kLockWrite), msfl::kOk);
      const PriceRec bar = test::StoredBar(20160429, 0, 12);
      ASSERT_EQ(msfl::WriteRecord(security.handle, &bar, msfl::kReplaceOrInsert), msfl::kOk);
      ASSERT_EQ(msfl::UnlockSecurity(security.handle), msfl::kOk);
    }
    ASSERT_EQ(msfl::CloseFolder(disk), msfl::kOk);
    fs::remove(full_ + "/MSFL.LCK");
    fs::create_symlink("/dev/full", full_ + "/MSFL.LCK");
    unusable_ = {folder_ + "missing", folder_ + "afile", folder_ + "loop1", folder_ + "unmounted",
                 folder_ + "damaged"};

    broker_.must("history_end " + std::to_string(kEnd));
    for (std::size_t i = 0; i < kGood.size(); ++i)
      broker_.must("instrument " + kGood[i] + " " + std::to_string(3000 + i) + " 2 145");
    broker_.must("instrument FULL 3100 2 145");
    for (std::size_t i = 0; i < kOnFullDisk.size(); ++i)
      broker_.must("instrument " + kOnFullDisk[i] + " " + std::to_string(3200 + i) + " 2 145");
    std::ofstream(folder_ + "servers.xml") << "<list><s>" << broker_.url("broker") << "</s></list>";
    std::vector<std::string> folders = {data_, full_};
    folders.insert(folders.end(), unusable_.begin(), unusable_.end());
    std::ofstream settings(folder_ + "lumero.cfg");
    settings << "<SETTINGS><txtLogin>demo</txtLogin><txtPassword></txtPassword><lbMetatockDataDir_Count>"
             << folders.size() << "</lbMetatockDataDir_Count>";
    for (std::size_t i = 0; i < folders.size(); ++i)
      settings << "<lbMetatockDataDir_Item" << i << ">" << folders[i] << "</lbMetatockDataDir_Item" << i << ">";
    settings << "<chkUpdateTimer>1</chkUpdateTimer><updownUpdateTimerInterval>1</updownUpdateTimerInterval></SETTINGS>";
    settings.close();

    MainWindowServices services = Services(loader_, folder_ + "lumero.cfg", folder_);
    services.prompt = &boxes_;
    services.minuteMs = 300;
    window_ = std::make_unique<TfrmMain>(services);
    window_->FormCreate();
    ASSERT_NE(window_->gelvo, nullptr);
    // No box may hold the program in a loop of its own: one that does fails the test and is closed.
    QObject::connect(&modalGuard_, &QTimer::timeout, [] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (modal == nullptr) return;
      ADD_FAILURE() << "a modal box holds up the program: " << modal->windowTitle().toStdString();
      modal->reject();
    });
    modalGuard_.start(100);
    QObject::connect(window_->ui.actUpdateHistory, &QAction::changed, [this] {
      const bool enabled = window_->ui.actUpdateHistory->isEnabled();
      if (enabled && !updateEnabled_) ++runsEnded_;
      updateEnabled_ = enabled;
    });
  }
  void TearDown() override {
    window_->exitConfirmed = true;
    window_->close();
    window_.reset();
  }

  bool WaitForRuns(int runs) { return test::PumpUntil([&] { return runsEnded_ >= runs; }, kRunWaitMs); }
  std::size_t HistoryRequests() {
    std::size_t n = 0;
    for (const fakes::received_packet& p : broker_.received()) n += p.cmd == Gelvo::HISTORY_REQUEST;
    return n;
  }
  std::map<std::string, int> Statuses() {
    std::map<std::string, int> out;
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      ++out[table.index(row, HistoryTable::kStatus).data().toString().toStdString()];
    return out;
  }
  QString StatusOf(const QString& symbol) {
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      if (table.index(row, HistoryTable::kSymbol).data().toString() == symbol)
        return table.index(row, HistoryTable::kStatus).data().toString();
    return {};
  }
  // Every good security ends with the broker's bar of that day.
  void ExpectGoodUpTo(int date) {
    for (const std::string& symbol : kGood) {
      const std::vector<PriceRec> bars = other_.Read(symbol);
      ASSERT_FALSE(bars.empty()) << symbol;
      EXPECT_EQ(bars.back().date, date) << symbol;
      EXPECT_TRUE(test::FromTheBroker(bars.back())) << symbol;
    }
  }
  // How many told boxes name this text.
  int ToldNaming(const QString& text) {
    int n = 0;
    for (const QString& told : boxes_.told) n += test::WithoutIsolates(told).count(text);
    return n;
  }

  fakes::broker_process broker_;
  QTemporaryDir dir_;
  std::string folder_ = dir_.path().toStdString() + "/";
  std::string data_ = folder_ + "data";
  std::string full_ = folder_ + "fulldisk";
  std::vector<std::string> unusable_;
  FolderLibraryLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  test::OtherProgramsFolder other_;
  ToldOnScreen boxes_;
  // The libraries' own boxes reach the program's, as in the program.
  LibraryMessageBoxes libraryBoxes_{boxes_};
  std::unique_ptr<TfrmMain> window_;
  QTimer modalGuard_;
  int runsEnded_ = 0;
  bool updateEnabled_ = true;
};

TEST_F(DataProblemsUnderTheTimer, EachProblemIsToldOnceWhileTheRunsGoOnBesideItsBox) {
  boxes_.recorded.answers = {IPrompt::No};  // the first login's offer: not now
  window_->ui.actConnect->trigger();
  ASSERT_TRUE(WaitForRuns(1));
  ExpectGoodUpTo(20160506);
  EXPECT_EQ(Statuses(), (std::map<std::string, int>{{"Done", 5}, {"Failed", 2 + 3 + 5}}));
  EXPECT_EQ(StatusOf("CUT"), "Failed");
  EXPECT_EQ(StatusOf("FULL"), "Failed");

  // The folders in one box, the failed securities of each data folder in one, each named once.
  ASSERT_EQ(boxes_.told.size(), 3u);
  for (const std::string& folder : unusable_)
    EXPECT_EQ(ToldNaming(QString::fromStdString(folder) + QLatin1Char('\n')), 1) << folder;
  EXPECT_TRUE(boxes_.told[0].contains(QStringLiteral("Такой папки нет")));
  EXPECT_TRUE(boxes_.told[0].contains(QStringLiteral("символических ссылок")));
  EXPECT_TRUE(boxes_.told[0].contains(QStringLiteral("Это файл, а не папка")));
  EXPECT_TRUE(boxes_.told[0].contains(QStringLiteral("No MetaStock data folder found")));
  EXPECT_TRUE(boxes_.told[0].contains(QStringLiteral("needs repairing")));
  // As the user reads them: the isolates' marks show as nothing.
  const QString securities = test::WithoutIsolates(boxes_.told[1]);
  EXPECT_TRUE(securities.contains(QString::fromStdString(data_))) << securities.toStdString();
  EXPECT_TRUE(securities.contains(QStringLiteral("CUT (Cut short, D)\nFailed: The price file is damaged")))
      << securities.toStdString();
  EXPECT_TRUE(securities.contains(QString::fromStdString("File=" + data_ + "/F6.DAT"))) << securities.toStdString();
  EXPECT_TRUE(securities.contains(QStringLiteral("FULL (Full, I-60)\nFailed: The security is full")))
      << securities.toStdString();
  EXPECT_TRUE(securities.contains(QString::fromStdString("File=" + data_ + "/F7.DAT"))) << securities.toStdString();
  for (const std::string& symbol : kGood)
    EXPECT_FALSE(securities.contains(QString::fromStdString(symbol + " ("))) << symbol;
  // The full disk: one box for its folder, whatever the number of its securities.
  const QString disk = test::WithoutIsolates(boxes_.told[2]);
  EXPECT_TRUE(disk.startsWith(QStringLiteral("Не удалось обновить эти инструменты папки данных ") +
                              QString::fromStdString(full_)))
      << disk.toStdString();
  for (const std::string& symbol : kOnFullDisk)
    EXPECT_TRUE(disk.contains(QString::fromStdString(symbol + " (D)\nFailed: File read or write error"))) << symbol;

  // The first box waits unanswered; the next waits its turn.
  ASSERT_TRUE(test::PumpUntil([] { return !BoxesOnScreen().empty(); }, 10000));
  const std::vector<QMessageBox*> open = BoxesOnScreen();
  ASSERT_EQ(open.size(), 1u);
  QPointer<QMessageBox> first = open[0];
  EXPECT_EQ(first->text(), boxes_.told[0]);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(first->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/data_folders_box.png")));

  // The broker's end moves on: the next runs write the good securities beside the box.
  const std::size_t requested = HistoryRequests();
  broker_.must("history_end " + std::to_string(kEnd + 2 * 86400));
  ASSERT_TRUE(WaitForRuns(3));
  EXPECT_GT(HistoryRequests(), requested) << "the runs reached the broker";
  ExpectGoodUpTo(20160508);
  EXPECT_EQ(Statuses(), (std::map<std::string, int>{{"Done", 5}, {"Failed", 2 + 3 + 5}}));
  EXPECT_EQ(boxes_.told.size(), 3u) << "no second box for the same problem";
  EXPECT_TRUE(boxes_.recorded.shown.size() <= 1u) << "at most the first login's offer was asked";
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible()) << "still waiting for its OK";
  EXPECT_EQ(BoxesOnScreen().size(), 1u);
  // Each unusable folder has its row and Log line in every run.
  const QString log = test::WithoutIsolates(window_->LogText());
  for (const std::string& folder : unusable_)
    EXPECT_GE(log.count(QStringLiteral("Не удалось открыть папку данных ") + QString::fromStdString(folder) +
                        QStringLiteral(":")),
              3)
        << folder;

  // Answered, the box makes way for the securities' box.
  first->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(test::PumpUntil([&] {
    const auto now = BoxesOnScreen();
    return now.size() == 1 && test::WithoutIsolates(now[0]->text()) == securities;
  }, 10000));
  EXPECT_TRUE(BoxesOnScreen()[0]->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/data_securities_box.png")));
}

}  // namespace
}  // namespace lumero
