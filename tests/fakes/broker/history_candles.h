#pragma once
// The fake broker's candle history: every bar of an instrument is a function
// of the instrument and the bar's time alone, so whichever request brings it,
// a test can tell what the broker sent for any stored bar.

#include <cstdint>

namespace fakes {

struct history_candle {
  double open, high, low, close, volume;
};

inline history_candle history_candle_at(std::uint32_t instrument_id, std::uint32_t time) {
  const std::uint32_t minute = time / 60;
  const double p = 100.0 + instrument_id % 50 + static_cast<double>((minute * 7919u + instrument_id) % 1000) / 100.0;
  return {p, p + 0.1, p - 0.1, p + 0.05, 1000.0 + minute % 500};
}

}  // namespace fakes
