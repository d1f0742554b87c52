#pragma once
// The Windows time-zone database as the registry holds it: one key per zone,
// named by the zone's key name, with its number ("Index"), its 44-byte "TZI"
// value and the names of standard and daylight time ("Std", "Dlt"). The
// system database is a compiled-in copy of the Windows records; tests build
// databases of their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time_zone.h"

namespace lumero::platform {

// The registry's "TZI" value.
struct REG_TZI_FORMAT {
  std::int32_t Bias;
  std::int32_t StandardBias;
  std::int32_t DaylightBias;
  SYSTEMTIME StandardDate;
  SYSTEMTIME DaylightDate;
};
static_assert(sizeof(REG_TZI_FORMAT) == 44);

struct time_zone_key {
  std::string name;        // the key name, e.g. "Russian Standard Time"
  std::uint32_t index;     // the "Index" value
  REG_TZI_FORMAT tzi;
  std::wstring std_name;   // "Std"
  std::wstring dlt_name;   // "Dlt"
};

class time_zone_database {
 public:
  explicit time_zone_database(std::vector<time_zone_key> keys);

  // The Windows zones, compiled in; lives until the process ends.
  static const time_zone_database& system();

  // Keys in enumeration order.
  std::size_t size() const noexcept { return keys_.size(); }
  const time_zone_key& key(std::size_t i) const { return keys_.at(i); }

  // Exact, case-sensitive match of the key name; null when missing.
  const time_zone_key* find_by_name(std::string_view name) const noexcept;
  // The first key in enumeration order whose "Index" equals index; null when none.
  const time_zone_key* find_by_index(std::uint32_t index) const noexcept;

 private:
  std::vector<time_zone_key> keys_;
};

// Fills a zone record from one key: biases and dates from "TZI", names from
// "Std" and "Dlt" cut to 31 characters and a terminator.
void ReadTimeZoneKey(const time_zone_key& key, TIME_ZONE_INFORMATION* zone) noexcept;

}  // namespace lumero::platform
