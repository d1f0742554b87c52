// When the first login offers a history update: by the age of the oldest last bar.
#include <gtest/gtest.h>

#include <ctime>

#include "logic/history_offer.h"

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

}  // namespace
}  // namespace lumero
