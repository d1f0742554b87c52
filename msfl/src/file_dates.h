// MetaStock stores dates as (year - 1900) * 10000 + month * 100 + day
// (970923 for 1997-09-23, 1131115 for 2013-11-15); callers see YYYYMMDD.
#pragma once

#include <cstdint>
#include <limits>

namespace msfl {

inline constexpr std::int32_t kCenturyBase = 19000000;

// 0 stays 0: it marks an unset date, as does a damaged value too large to convert.
inline std::int32_t FromFileDate(std::int32_t stored) {
  return stored > 0 && stored <= std::numeric_limits<std::int32_t>::max() - kCenturyBase ? stored + kCenturyBase : 0;
}
inline std::int32_t ToFileDate(std::int32_t date) { return date > kCenturyBase ? date - kCenturyBase : 0; }

}  // namespace msfl
