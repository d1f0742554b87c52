// The history run as the window drives it over a data folder of the real
// libQuillon.so, with a recording Gelvo: what the server says of a run's
// requests reaches the run whatever connection brought it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "forms/main_form.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

class HistoryWindow : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    test::FakeLibraries::Current() = &libraries_;
    folder_ = dir_.path().toStdString() + "/";
    const std::string data = folder_ + "data";
    auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(
        loader_.Symbol(loader_.Load(kQuillonLibrary), "CreateMetastockDataFile"));
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(data.c_str(), "Sber", "SBER", 'D', 0), 1);
    ASSERT_EQ(create(data.c_str(), "Unknown", "ZZZZ", 'D', 0), 1);
    std::ofstream(folder_ + "servers.xml") << "<list><s>http://a</s><s>http://b</s></list>";
    std::ofstream(folder_ + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin><lbMetatockDataDir_Count>1"
                                             "</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>"
                                          << data << "</lbMetatockDataDir_Item0></SETTINGS>";
    window_ = std::make_unique<TfrmMain>(Services(loader_, folder_ + "lumero.cfg", folder_));
    window_->historyQuestionAsked = true;
    window_->FormCreate();
  }
  void TearDown() override {
    window_->exitConfirmed = true;
    window_->close();
    window_.reset();
    test::FakeLibraries::Current() = nullptr;
  }
  test::RecordingGelvo& Gelvo() { return libraries_.gelvo; }
  // Queued notifications reach the window.
  static void Deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
  void LogIn() {
    window_->ui.actConnect->trigger();
    ASSERT_NE(Gelvo().callback, nullptr);
    Gelvo().callback->OnAuthorization(1);
    Deliver();
    ASSERT_TRUE(window_->connection()->LoggedIn());
  }
  int KeyOf(const std::string& symbol) const {
    for (const auto& [name, key] : libraries_.gelvo.requested)
      if (name == symbol) return key;
    return 0;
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
  test::FakeLibraries libraries_;
  test::HalfRealLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  std::unique_ptr<TfrmMain> window_;
};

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

}  // namespace
}  // namespace lumero
