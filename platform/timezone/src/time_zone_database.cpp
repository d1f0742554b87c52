/*
 * Holds time-zone keys in enumeration order and finds them by name or by Index, each by a linear
 * search that returns the first match. system() builds the compiled-in table once, on its first
 * call, as a function-local static. ReadTimeZoneKey copies one key's TZI values and names into a
 * TIME_ZONE_INFORMATION.
 */
#include "platform/time_zone_database.h"

#include <algorithm>
#include <utility>

namespace lumero::platform {

namespace {

// A transition rule: the day-th (5 = last) weekday of month at hour:00.
constexpr SYSTEMTIME rule(std::uint16_t month, std::uint16_t weekday, std::uint16_t day, std::uint16_t hour) {
  // wYear 0 selects the n-th weekday form. Minutes, seconds and milliseconds are 0.
  return SYSTEMTIME{0, month, weekday, day, hour, 0, 0, 0};
}

// Month 0 in DaylightDate marks a zone without daylight saving.
constexpr SYSTEMTIME kNoRule{};

std::vector<time_zone_key> windows_zones() {
  // Values as the Windows registry carries them.
  return {
      {"GMT Standard Time", 85, {0, 0, -60, rule(10, 0, 5, 2), rule(3, 0, 5, 1)},
       L"GMT Standard Time", L"GMT Daylight Time"},
      {"Russian Standard Time", 145, {-180, 0, -60, kNoRule, kNoRule},
       L"Russia TZ 2 Standard Time", L"Russia TZ 2 Daylight Time"},
      {"UTC", 0x80000050u, {0, 0, 0, kNoRule, kNoRule},
       L"Coordinated Universal Time", L"Coordinated Universal Time"},
  };
}

}  // namespace

time_zone_database::time_zone_database(std::vector<time_zone_key> keys) : keys_(std::move(keys)) {}

const time_zone_database& time_zone_database::system() {
  static const time_zone_database database(windows_zones());
  return database;
}

const time_zone_key* time_zone_database::find_by_name(std::string_view name) const noexcept {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const time_zone_key& k) { return k.name == name; });
  return it == keys_.end() ? nullptr : &*it;
}

const time_zone_key* time_zone_database::find_by_index(std::uint32_t index) const noexcept {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const time_zone_key& k) { return k.index == index; });
  return it == keys_.end() ? nullptr : &*it;
}

void ReadTimeZoneKey(const time_zone_key& key, TIME_ZONE_INFORMATION* zone) noexcept {
  // A null record is left alone.
  if (zone == nullptr) return;
  zone->Bias = key.tzi.Bias;
  zone->StandardBias = key.tzi.StandardBias;
  zone->DaylightBias = key.tzi.DaylightBias;
  zone->StandardDate = key.tzi.StandardDate;
  zone->DaylightDate = key.tzi.DaylightDate;
  const auto copy_name = [](const std::wstring& from, wchar_t (&to)[32]) {
    // The name is cut to 31 characters, and the rest of the buffer is zero-filled, so it is always
    // terminated.
    const std::size_t n = std::min<std::size_t>(from.size(), 31);
    std::copy_n(from.begin(), n, to);
    std::fill(to + n, to + 32, L'\0');
  };
  copy_name(key.std_name, zone->StandardName);
  copy_name(key.dlt_name, zone->DaylightName);
}

}  // namespace lumero::platform
