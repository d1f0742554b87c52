/*
 * Each test gets its own temporary folder. SetUp makes SBER and ZZZZ there through the library's
 * own CreateMetastockDataFile, writes a server list and a settings file naming that data folder,
 * then builds and starts the main window. The helpers read back what the window and the recording
 * Gelvo hold: requested keys, folder-problem rows, shown balloons and row statuses. Tests call
 * LogIn before anything that needs a connection.
 */
#pragma once
// The main window over a data folder of the real libQuillon.so (daily SBER
// and ZZZZ, no bars), with a recording Gelvo and two servers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "forms/cell_balloon.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/text/ansi_text.h"
#include "quillon/exports.h"
#include "window_seams.h"

namespace lumero::test {

class HistoryWindow : public ::testing::Test, protected WindowSeams {
 protected:
  void SetUp() override {
    // Cleared in TearDown only after the window is destroyed, so these fakes stay current for the
    // window's whole life.
    FakeLibraries::Current() = &libraries_;
    folder_ = dir_.path().toStdString() + "/";
    const std::string data = folder_ + "data";
    create_ = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
        loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
    ASSERT_NE(create_, nullptr);
    // A result of 1 means the security was created; both must exist before the window reads the
    // folder.
    ASSERT_EQ(create_(data.c_str(), "Sber", "SBER", 'D', 0), 1);
    ASSERT_EQ(create_(data.c_str(), "Unknown", "ZZZZ", 'D', 0), 1);
    std::ofstream(folder_ + "servers.xml") << "<list><s>http://a</s><s>http://b</s></list>";
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><lbMetatockDataDir_Count>1"
                                             "</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>"
                                          << data << "</lbMetatockDataDir_Item0></SETTINGS>";
    window_ = std::make_unique<TfrmMain>(Services(loader_, folder_ + "lumero.cfg", folder_));
    // Set before FormCreate so it already holds during startup.
    window_->historyQuestionAsked = true;
    window_->FormCreate();
  }
  void TearDown() override {
    window_->exitConfirmed = true;
    window_->close();
    window_.reset();
    // Reset last, after the window that used it is gone.
    FakeLibraries::Current() = nullptr;
  }
  RecordingGelvo& Gelvo() { return libraries_.gelvo; }
  // Queued notifications reach the window.
  static void Deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
  void LogIn() {
    window_->ui.actConnect->trigger();
    // The connect action must have handed Gelvo a callback; the authorization it reports is
    // queued, so Deliver runs before LoggedIn is checked.
    ASSERT_NE(Gelvo().callback, nullptr);
    Gelvo().callback->OnAuthorization(1);
    Deliver();
    ASSERT_TRUE(window_->connection()->LoggedIn());
  }
  // The key of the first request made for symbol; 0 when it was never requested.
  int KeyOf(const std::string& symbol) const {
    for (const auto& [name, key] : libraries_.gelvo.requested)
      if (name == symbol) return key;
    return 0;
  }
  // The data folders of the next run, in place of those of the settings file.
  void UseFolders(const QStringList& folders) {
    window_->settingsDialog->ui.lbMetatockDataDir->clear();
    window_->settingsDialog->ui.lbMetatockDataDir->addItems(folders);
  }
  // The row of the data folder that could not be used; -1 when none.
  int FolderRow(const QString& folder) const {
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      if (table.Row(row).IsFolderProblem() && AnsiToQString(table.Row(row).folder) == folder) return row;
    return -1;
  }
  CellBalloon* BalloonShown() const {
    for (CellBalloon* balloon : window_->ui.tableHistory->findChildren<CellBalloon*>())
      if (balloon->isVisible()) return balloon;
    return nullptr;
  }
  QString StatusOf(const std::string& symbol) const {
    const HistoryTable& table = window_->historyTable;
    for (int row = 0; row < table.rowCount(); ++row)
      if (FieldText(table.Row(row).security.symbol, sizeof table.Row(row).security.symbol) == symbol)
        return table.index(row, HistoryTable::kStatus).data().toString();
    return {};
  }

  QTemporaryDir dir_;
  std::string folder_;
  FakeLibraries libraries_;
  HalfRealLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  decltype(&CreateMetastockDataFile) create_ = nullptr;
  std::unique_ptr<TfrmMain> window_;
};

}  // namespace lumero::test
