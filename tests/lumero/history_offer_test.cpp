// The data folders of a run, opened once each with the real libQuillon.so,
// and when the first login offers a history update: by the age of the
// oldest last bar.
#include <gtest/gtest.h>

#include <QDir>
#include <ctime>

#include "history_folder.h"
#include "logic/history_offer.h"
#include "platform/message_box.h"

namespace lumero {
namespace {

int YmdDaysBefore(std::time_t now, int days) {
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= days;
  day.tm_hour = 12;  // away from any daylight-saving change
  std::mktime(&day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

TEST(HistoryOffer, TodayAndYesterdayAreRecentTwoDaysOrMoreAndFutureDatesAsk) {
  const std::time_t now = std::time(nullptr);
  const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {2, true}, {400, true}, {-3, true}};
  for (const auto& [days, due] : cases) EXPECT_EQ(HistoryQuestionDue(YmdDaysBefore(now, days), now), due) << days;
  EXPECT_TRUE(HistoryQuestionDue(19000101, now)) << "an empty security";
  EXPECT_FALSE(HistoryQuestionDue(0, now)) << "no security read";
}

using DataFolders = HistoryFolder;

// The library raises a box for each folder it cannot open: a run shows it
// once per folder, and an empty folder that opens is no problem.
TEST_F(DataFolders, EachFolderThatCannotOpenRaisesTheLibrarysBoxOncePerRun) {
  const std::string good = folder_;
  const std::string empty = dir_.path().toStdString() + "/empty";
  ASSERT_EQ(create_(empty.c_str(), "Gone", "GONE", 'D', 0), 1);
  char error[128] = {};
  ASSERT_EQ(remove_(empty.c_str(), "GONE", 'D', 0, error, sizeof error), 1) << error;
  const std::string plain = dir_.path().toStdString() + "/plain";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(plain)));
  ASSERT_NO_FATAL_FAILURE(MakeFolder("held"));
  const std::string held = folder_;
  ASSERT_GT(other_->Open(held.c_str())->GetCount(), 0) << "held by another portfolio of the process";

  auto lastError = reinterpret_cast<void (*)(char*, unsigned)>(
      loader_.Symbol(loader_.Load(kQuillonLibrary), "MSGetLastError"));
  ASSERT_NE(lastError, nullptr);
  platform::recording_message_boxes boxes;
  platform::message_box_layer* before = platform::install_message_box_layer(&boxes);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    boxes.clear();
    const auto problems = OpenDataFolders(*group_, {good, empty, plain, held}, [&] {
      char text[256] = {};
      lastError(text, sizeof text);
      return std::string(text);
    });
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].folder, plain);
    EXPECT_NE(problems[0].text.find("No MetaStock data folder found"), std::string::npos) << problems[0].text;
    EXPECT_EQ(problems[1].folder, held);
    EXPECT_NE(problems[1].text.find("already open"), std::string::npos) << problems[1].text;
    ASSERT_EQ(boxes.shown().size(), 2u) << "one box for each folder that cannot be opened";
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(boxes.shown()[i].title, "MSFL Error");
      EXPECT_EQ(boxes.shown()[i].text, problems[i].text);
    }
  }
  platform::install_message_box_layer(before);
  CloseAll(group_);
  CloseAll(other_);
}

}  // namespace
}  // namespace lumero
