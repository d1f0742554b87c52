// The history run as the window drives it over a data folder of the real
// libQuillon.so, with a recording Gelvo: what the server says of a run's
// requests reaches the run whatever connection brought it; a folder that
// cannot be read or whose path is long, where the window shows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <string>

#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "history_view.h"
#include "history_window.h"
#include "moded_folders.h"
#include "pump_until.h"
#include "tooltip_shown.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

using HistoryWindow = test::HistoryWindow;

// The server's answer and its "not found" are queued as the user disconnects
// and connects again: both still end their rows, the run ends, and Gelvo is
// told to forget the request it would otherwise send again at every login.
TEST_F(HistoryWindow, ASearchMissHandledWhileTheUserReconnectsStillEndsItsRow) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  window_->timerUpdateHistoryTimer();
  ASSERT_EQ(Gelvo().requested.size(), 2u);
  const int sber = KeyOf("SBER"), unknown = KeyOf("ZZZZ");
  Gelvo::CandleRec candle{};
  candle.open = candle.high = candle.low = candle.close = 10;
  candle.date = 1462320000;
  Gelvo().callback->OnHistory(&candle, 1, sber);
  Gelvo().callback->OnSearchIssue("ZZZZ");
  window_->ui.actDisconnect->trigger();
  window_->ui.actConnect->trigger();
  Deliver();
  EXPECT_EQ(StatusOf("SBER"), QStringLiteral("Done"));
  EXPECT_EQ(StatusOf("ZZZZ"), QStringLiteral("Not Found"));
  EXPECT_FALSE(window_->historyRun()->InProgress());
  EXPECT_EQ(Gelvo().forgotten, std::vector<int>{unknown});
}

// A data folder that is there but that the program may not read (another
// user's) is said to be so, in words a trader reads, in the box of the run's
// problems, the balloon of its row and the answer of the Create form, where
// the library says only "No MetaStock data folder found".
TEST_F(HistoryWindow, AFolderTheProgramMayNotReadIsSaidToBeSoWhereverItShows) {
  test::ModedFolders folders;
  const std::string locked = folders.Folder("locked");
  ASSERT_EQ(create_(locked.c_str(), "Sber", "SBER", 'D', 0), 1);
  folders.SetMode(locked, 0);
  const QString lockedPath = QString::fromStdString(locked);
  const QString unreadable = QStringLiteral("Папку нельзя прочитать: нет прав на чтение этой папки");
  ASSERT_NO_FATAL_FAILURE(LogIn());
  UseFolders({lockedPath});
  {
    test::NoRights nobody;
    ASSERT_TRUE(nobody.Holds());
    window_->actUpdateHistoryExecute(false);
  }
  Deliver();
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Эти папки данных нельзя использовать, и они не обновляются:\n\n") +
                                      OutsideText(lockedPath) + QLatin1Char('\n') + unreadable);

  window_->resize(900, 400);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const int row = FolderRow(lockedPath);
  ASSERT_GE(row, 0);
  test::RestOn(*window_->ui.tableHistory, test::HistoryViewIndex(*window_, row, HistoryTable::kStatus));
  ASSERT_NE(BalloonShown(), nullptr);
  EXPECT_EQ(BalloonShown()->text->text(), unreadable);

  // The box as it shows on the desktop.
  DesktopBoxes desktop;
  const auto& told = prompt_.told[0];
  desktop.Show(IPrompt::Box{told.kind, told.title, told.text, told.buttons, told.details, {}}, false, nullptr,
               [](IPrompt::Button) {});
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::PumpUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<QMessageBox*>(top); shown != nullptr && shown->isVisible()) box = shown;
    return box != nullptr;
  }));
  EXPECT_EQ(box->text(), told.text);
  EXPECT_TRUE(box->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/data_folder_unreadable_box.png")));
  desktop.CloseOpen();

  // Creating a security there.
  test::WhenShown<TfrmCreateMSFile>([&](TfrmCreateMSFile& form) {
    form.ui.txtPath->setText(lockedPath);
    form.ui.txtName->setText(QStringLiteral("Gazprom"));
    form.ui.cmdOk->click();
  });
  {
    test::NoRights nobody;
    ASSERT_TRUE(nobody.Holds());
    window_->CreateMSDataFile(QStringLiteral("GAZP"));
  }
  ASSERT_EQ(prompt_.told.size(), 2u);
  EXPECT_EQ(prompt_.told[1].title, QStringLiteral("Create Metastock File Failed"));
  EXPECT_EQ(prompt_.told[1].text, unreadable);
}

// A folder path of 300 characters that cannot be used names its row: the
// Name column cuts it in its middle so that status, View and Delete stay in
// the window at 1366x768, and the whole path shows where the pointer rests.
TEST_F(HistoryWindow, ALongFolderPathIsCutSoThatTheLastColumnsStayInSightAndShowsWholeInItsTooltip) {
  QString missing = QString::fromStdString(folder_) + QStringLiteral("gone");
  while (missing.size() < 300) missing += QStringLiteral("/Данные MetaStock");
  ASSERT_NO_FATAL_FAILURE(LogIn());
  UseFolders({QString::fromStdString(folder_ + "data"), missing});
  window_->resize(1366, 768);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->actUpdateHistoryExecute(false);
  Deliver();
  QCoreApplication::processEvents();
  const int row = FolderRow(missing);
  ASSERT_GE(row, 0);
  QTableView& view = *window_->ui.tableHistory;
  EXPECT_LE(view.columnViewportPosition(HistoryTable::kDelete) + view.columnWidth(HistoryTable::kDelete),
            view.viewport()->width())
      << "View and Delete in sight";
  EXPECT_GE(view.columnWidth(HistoryTable::kName), view.fontMetrics().horizontalAdvance(QStringLiteral("Unknown")))
      << "a security's name still shows whole";
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/history_long_folder.png")));

  const QModelIndex name = test::HistoryViewIndex(*window_, row, HistoryTable::kName);
  EXPECT_EQ(test::ToolTipShown(view.viewport(), view.visualRect(name).center(),
                               QStringLiteral(LUMERO_TEST_PICTURES "/history_long_folder_tooltip.png")),
            missing);
  EXPECT_EQ(BalloonShown(), nullptr) << "a plain tooltip: the balloon is the status cell's";
  // A name shown whole has no tooltip.
  const QModelIndex whole = test::HistoryViewIndex(*window_, FolderRow(missing) == 0 ? 1 : 0, HistoryTable::kName);
  EXPECT_EQ(test::ToolTipShown(view.viewport(), view.visualRect(whole).center(),
                               QStringLiteral(LUMERO_TEST_PICTURES "/history_whole_name.png")),
            QString());
}

}  // namespace
}  // namespace lumero
