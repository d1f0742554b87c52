// Windows that fit the screen: the main window and every dialog, frame
// included, lie inside the screen's available area at their default sizes,
// whatever the scale factor makes of them; a dialog too tall scrolls its
// page and keeps its buttons in sight; every column of the history table
// stays in the view beside a long folder path. ctest runs these at
// QT_SCALE_FACTOR 1, 1.25, 1.5 and 2 on a 1366x768 screen, once on Xvfb with
// a window manager, and with the rest of the program's tests on Qt's default
// screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "forms/dialogs.h"
#include "forms/history_forms.h"
#include "forms/screen_fit.h"
#include "forms/scrolling_body.h"
#include "forms/search_form.h"
#include "forms/settings_form.h"
#include "forms/small_forms.h"
#include "forms/startup_form.h"
#include "history_window.h"
#include "pump_until.h"

namespace lumero {
namespace {

QString Scale() {
  const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
  return scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale);
}

QRect Room(const QWidget& window) { return window.screen()->availableGeometry(); }

// The window on screen, once the window manager has framed it and the fit
// that follows is done.
void AwaitOnScreen(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  test::PumpUntil([&] { return Room(window).contains(window.frameGeometry()); }, 2000);
}

// The window and its frame inside the available area; its picture saved.
void ExpectFits(QWidget& window, const QString& name) {
  SCOPED_TRACE(name.toStdString());
  AwaitOnScreen(window);
  const QRect room = Room(window), outer = window.frameGeometry();
  EXPECT_TRUE(room.contains(outer)) << "frame " << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                    << outer.height() << " room " << room.x() << "," << room.y() << " "
                                    << room.width() << "x" << room.height();
  EXPECT_GE(window.width(), window.minimumWidth());
  EXPECT_TRUE(window.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/screen_fit_%1_%2.png").arg(name, Scale())));
}

// Whether the widget lies wholly inside the visible part of the window.
bool InSight(const QWidget& widget, const QWidget& window) {
  return widget.isVisible() && window.rect().contains(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()));
}

// The right edge of the last column shown, against the width of the view's viewport.
void ExpectColumnsInSight(const QTableView& view) {
  // The view's scroll range as its last layout leaves it.
  QCoreApplication::processEvents();
  int last = -1;
  for (int column = 0; column < view.model()->columnCount(); ++column)
    if (!view.isColumnHidden(column)) last = column;
  ASSERT_GE(last, 0);
  EXPECT_LE(view.columnViewportPosition(last) + view.columnWidth(last), view.viewport()->width())
      << "column " << last << " out of sight; Name " << view.columnWidth(HistoryTable::kName);
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "no scrolling to the last columns";
  // Where the room holds them, names and paths are whole.
  int others = 0;
  for (int column = 0; column < view.model()->columnCount(); ++column)
    if (column != HistoryTable::kName && !view.isColumnHidden(column)) others += view.columnWidth(column);
  const int contents = std::max(static_cast<const QAbstractItemView&>(view).sizeHintForColumn(HistoryTable::kName),
                                view.horizontalHeader()->sectionSizeHint(HistoryTable::kName));
  if (view.viewport()->width() - others >= contents) {
    EXPECT_EQ(view.columnWidth(HistoryTable::kName), contents) << "a name the room holds is cut";
  }
}

class ScreenFit : public test::HistoryWindow {
 protected:
  // The main window at its default size with the rows of the data folder and of a missing folder of a long path.
  QString ShowWithLongFolder() {
    QString missing = QString::fromStdString(folder_) + QStringLiteral("gone");
    while (missing.size() < 400) missing += QStringLiteral("/Данные MetaStock за многие годы");
    UseFolders({QString::fromStdString(folder_ + "data"), missing});
    window_->show();
    AwaitOnScreen(*window_);
    return missing;
  }
};

// The main window at its default size after the scan of a run that found a
// long folder path, and the selection of that run: fit, every column in
// sight.
TEST_F(ScreenFit, TheMainWindowAndTheSelectionKeepEveryColumnInSightBesideALongFolderPath) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const QString missing = ShowWithLongFolder();
  bool shown = false;
  test::WhenShown<TfrmSelectUpdateItems>([&](TfrmSelectUpdateItems& selection) {
    shown = true;
    EXPECT_GE(FolderRow(missing), 0);
    ExpectFits(*window_, QStringLiteral("main"));
    ExpectColumnsInSight(*window_->ui.tableHistory);
    ExpectFits(selection, QStringLiteral("selection"));
    ExpectColumnsInSight(*selection.ui.table);
    EXPECT_TRUE(InSight(*selection.ui.cmdOk, selection));
    EXPECT_TRUE(InSight(*selection.ui.cmdCancel, selection));
    selection.ui.cmdCancel->click();
  });
  window_->actUpdateHistoryExecute(true);
  ASSERT_TRUE(test::PumpUntil([&] { return shown && !window_->historyRun()->InProgress(); }, 20000));
}

// The settings dialog at its default size: inside the screen with OK and
// Cancel in sight; a page the screen has no room for scrolls.
TEST_F(ScreenFit, TheSettingsDialogFitsWithItsButtonsInSightAndScrollsItsPage) {
  window_->show();
  AwaitOnScreen(*window_);
  for (QWidget* page : {window_->settingsDialog->ui.tsConnection, window_->settingsDialog->ui.tsMetastock}) {
    bool shown = false;
    test::WhenShown<TfrmSettings>([&](TfrmSettings& settings) {
      shown = true;
      ExpectFits(settings, QStringLiteral("settings_") + page->objectName());
      EXPECT_TRUE(InSight(*settings.ui.cmdOk, settings));
      EXPECT_TRUE(InSight(*settings.ui.cmdCancel, settings));
      const ScrollingBody& body = *settings.ui.pageScroll;
      const QSize wanted = body.widget()->minimumSizeHint();
      EXPECT_EQ(body.verticalScrollBar()->maximum() > 0, body.viewport()->height() < wanted.height());
      EXPECT_EQ(body.horizontalScrollBar()->maximum() > 0, body.viewport()->width() < wanted.width());
      if (Room(settings).height() >= 768 / 1.25 && Room(settings).width() >= 1366 / 1.25) {
        EXPECT_EQ(body.verticalScrollBar()->maximum(), 0) << "nothing scrolls where the screen has the room";
      }
      settings.ui.cmdCancel->click();
    });
    window_->OpenSettings(page);
    EXPECT_TRUE(shown);
  }
}

// Every other window of the program, each at its default size.
TEST_F(ScreenFit, EveryOtherWindowFitsTheScreen) {
  window_->show();
  AwaitOnScreen(*window_);
  const auto check = [](QDialog& dialog, const QString& name) {
    dialog.show();
    ExpectFits(dialog, name);
    dialog.hide();
  };
  check(*window_->dataView, QStringLiteral("data_view"));
  check(*window_->createFileForm, QStringLiteral("create_file"));
  TfrmSearchInstrument search(window_.get(), prompt_, WebHost{}, {});
  check(search, QStringLiteral("search"));
  TfrmAbout about(window_.get(), shell_);
  check(about, QStringLiteral("about"));
  TfrmCheckPardex pardex(window_.get());
  check(pardex, QStringLiteral("check_pardex"));
  TfrmLoadingBar bar(window_.get());
  check(bar, QStringLiteral("loading_bar"));
  TfrmSelectUpdateItems selection(window_.get());
  check(selection, QStringLiteral("selection_empty"));
  test::FakeLoader loader;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes_, loader, prompt_, shell_, {});
  splash.timerUpdate.stop();
  check(splash, QStringLiteral("splash"));

  // The desktop's folder and file choosers.
  DesktopDialogs choosers;
  for (const bool folder : {true, false}) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      test::PumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
      if (QWidget* chooser = QApplication::activeModalWidget()) {
        seen = true;
        ExpectFits(*chooser, folder ? QStringLiteral("folder_chooser") : QStringLiteral("file_chooser"));
        if (auto* dialog = qobject_cast<QDialog*>(chooser)) dialog->reject();
      }
    });
    if (folder)
      choosers.ChooseFolder(window_.get(), QStringLiteral("Select directory with Metastock Data"), QString());
    else
      choosers.ChooseFile(window_.get(), QStringLiteral("Set MetaStock Application"), QStringLiteral("Metastock (mswin)"));
    EXPECT_TRUE(seen);
  }

  // A box of the longest text it shows, with its details.
  DesktopBoxes boxes;
  QStringList lines;
  for (int line = 1; line <= 40; ++line)
    lines << QStringLiteral("Строка %1 длинного сообщения о папке данных, которую нельзя использовать").arg(line);
  boxes.Show(IPrompt::Box{IPrompt::Kind::warning, QStringLiteral("Lumero"), lines.join(QLatin1Char('\n')), IPrompt::Ok,
                          QStringLiteral("Подробности"), {}},
             false, nullptr, [](IPrompt::Button) {});
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::PumpUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<QMessageBox*>(top); shown != nullptr && shown->isVisible()) box = shown;
    return box != nullptr;
  }));
  ExpectFits(*box, QStringLiteral("box"));
  // Its details shown: it grows, and still fits.
  QAbstractButton* details = nullptr;
  for (QAbstractButton* button : box->buttons())
    if (box->buttonRole(button) == QMessageBox::ActionRole) details = button;
  ASSERT_NE(details, nullptr);
  details->click();
  QCoreApplication::processEvents();
  ExpectFits(*box, QStringLiteral("box_details"));
  boxes.CloseOpen();
}

// Generated windows: any size from a tenth of the room to three times it,
// any minimum the room holds, anywhere (off the screen too), framed or not,
// shown once or again after a move: each lies inside the room, no smaller
// than its minimum, and one that fits keeps its size.
TEST_F(ScreenFit, GeneratedWindowsOfAnySizeAndPlaceOpenInsideTheRoom) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  QWidget probe;
  const QRect room = Room(probe);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    QDialog window(round % 3 == 0 ? nullptr : window_.get());
    if (round % 4 == 1) window.setWindowFlag(Qt::FramelessWindowHint);
    KeepOnScreen(window);
    window.setMinimumSize(between(1, room.width() / 2), between(1, room.height() / 2));
    const QSize size = QSize(between(room.width() / 10, room.width() * 3), between(room.height() / 10, room.height() * 3))
                           .expandedTo(window.minimumSize());
    window.resize(size);
    window.move(between(-2 * room.width(), 2 * room.width()), between(-2 * room.height(), 2 * room.height()));
    window.show();
    AwaitOnScreen(window);
    EXPECT_TRUE(room.contains(window.frameGeometry()));
    EXPECT_GE(window.width(), window.minimumWidth());
    EXPECT_GE(window.height(), window.minimumHeight());
    if (room.contains(QRect(room.topLeft(), size.grownBy(FrameOf(window))))) {
      // Within the pixel a fractional scale factor rounds away.
      EXPECT_LE(std::abs(window.width() - size.width()), 1) << "a window that fits keeps its size";
      EXPECT_LE(std::abs(window.height() - size.height()), 1) << "a window that fits keeps its size";
    }
    window.hide();
    window.move(room.right() - 10, room.bottom() - 10);
    window.show();
    AwaitOnScreen(window);
    EXPECT_TRUE(room.contains(window.frameGeometry())) << "shown again";
  }
}

// Generated tables: folder paths of any length beside securities, in views of
// any width from the room the other columns need up: every column stays in
// sight, and a path that fits is not cut.
TEST(ScreenFitColumns, GeneratedFolderPathsNeverPushTheLastColumnsOutOfTheView) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    HistoryTable table;
    for (int row = between(1, 6); row > 0; --row) {
      std::string path = "/home/u";
      for (int length = between(1, 600); static_cast<int>(path.size()) < length;) path += "/MetaStock данные";
      table.AddFolderProblem(path, QStringLiteral("Папка не найдена"));
    }
    QTableView view;
    view.setHorizontalHeader(new HistoryHeader(&view));
    view.setModel(&table);
    const bool selection = round % 2 == 1;
    view.setColumnHidden(HistoryTable::kView, selection);
    view.setColumnHidden(HistoryTable::kDelete, selection);
    view.resize(between(700, 1600), between(200, 600));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FitHistoryColumns(view);
    const int name = view.columnWidth(HistoryTable::kName);
    int others = 0;
    for (int column = 0; column < HistoryTable::kColumnCount; ++column)
      if (column != HistoryTable::kName && !view.isColumnHidden(column)) others += view.columnWidth(column);
    const int header = view.horizontalHeader()->sectionSizeHint(HistoryTable::kName);
    const int contents =
        std::max(static_cast<const QAbstractItemView&>(view).sizeHintForColumn(HistoryTable::kName), header);
    if (view.viewport()->width() >= others + header) ExpectColumnsInSight(view);
    if (view.viewport()->width() >= others + contents) {
      EXPECT_EQ(name, contents) << "a path that fits is not cut";
    }
    EXPECT_GE(name, header);
    // Narrowed and widened again, as a window fitted to its screen is.
    const int wide = view.width(), room = view.viewport()->width();
    view.resize(wide / 2, view.height());
    QCoreApplication::processEvents();
    view.resize(wide, view.height());
    QCoreApplication::processEvents();
    if (view.viewport()->width() == room) {
      EXPECT_EQ(view.columnWidth(HistoryTable::kName), name);
    }
  }
}

}  // namespace
}  // namespace lumero
