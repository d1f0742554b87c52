#pragma once
// The computer's time zone, fixed for as long as the object lives.

#include "platform/time_zone.h"

namespace lumero::test {

class LocalZone {
 public:
  // Minutes to add to local time to get UTC, as the platform counts them (-60 is UTC+1).
  explicit LocalZone(int biasMinutes) {
    zone_.Bias = biasMinutes;
    platform::testing::set_local_time_zone(&zone_);
  }
  ~LocalZone() { platform::testing::set_local_time_zone(nullptr); }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  platform::TIME_ZONE_INFORMATION zone_{};
};

}  // namespace lumero::test
