/*
 * Builds a Windows-style zone record from the C library's local zone and gives the computer's
 * zone, or a zone that tests inject. TimeZoneFromCLibrary probes localtime_r each hour across the
 * year, with one extra day on each side. It narrows each change of offset to the second by
 * bisection. It then turns the single change into daylight time and the single change out of it
 * into "n-th weekday" rules, each read on the wall clock in force before the change.
 * GetTimeZoneInformation returns the injected copy when one is set; otherwise it returns the C
 * library record for the current UTC year.
 */
#include <atomic>
#include <ctime>
#include <optional>
#include <vector>

#include "civil_days.h"
#include "platform/time_zone.h"

namespace lumero::platform {

namespace {

// Points to injected_copy or is null. Readers go only through this pointer, so a reader never sees
// the copy before it is fully written.
std::atomic<const TIME_ZONE_INFORMATION*> injected_zone{nullptr};
// The zone is copied here, so the record passed in need not outlive the call.
TIME_ZONE_INFORMATION injected_copy{};

struct offset_at {
  long gmtoff;  // seconds east of UTC
  bool dst;
};

offset_at offset_of(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  // A negative tm_isdst (unknown) counts as standard time.
  return {parts.tm_gmtoff, parts.tm_isdst > 0};
}

bool same_offset(const offset_at& a, const offset_at& b) { return a.gmtoff == b.gmtoff && a.dst == b.dst; }

struct transition {
  std::time_t at;  // first second of the new offset
  offset_at before;
  offset_at after;
};

// Every change of offset within [from, to), found hour by hour and narrowed to the second.
std::vector<transition> transitions_between(std::time_t from, std::time_t to) {
  std::vector<transition> found;
  offset_at previous = offset_of(from);
  for (std::time_t t = from + 3600; t <= to; t += 3600) {
    const offset_at current = offset_of(t);
    if (same_offset(current, previous)) continue;
    // Bisection keeps this invariant: lo has the old offset and hi does not. When the two are one
    // second apart, hi is the first second of the new offset.
    std::time_t lo = t - 3600, hi = t;  // lo has the old offset, hi the new
    while (hi - lo > 1) {
      const std::time_t mid = lo + (hi - lo) / 2;
      (same_offset(offset_of(mid), previous) ? lo : hi) = mid;
    }
    found.push_back({hi, previous, current});
    previous = current;
  }
  return found;
}

// The wall-clock reading just before a transition, as an "n-th weekday" rule.
SYSTEMTIME rule_of(const transition& change) {
  const std::int64_t wall = static_cast<std::int64_t>(change.at) + change.before.gmtoff;
  // This is floor division, so wall clocks before 1970 work. For example, wall = -1 gives days =
  // -1 and second_of_day = 86399.
  const std::int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  const std::int64_t second_of_day = wall - days * 86400;
  const detail::civil_date date = detail::civil_from_days(days);
  const int month_length = detail::days_in_month(date.year, date.month);
  SYSTEMTIME r{};
  r.wMonth = static_cast<std::uint16_t>(date.month);
  r.wDayOfWeek = static_cast<std::uint16_t>(detail::weekday_from_days(days));
  // A date in the last seven days of its month becomes 5 (last), so the rule fits every year. For
  // example, day 31 of a 31-day month gives 5, and day 10 gives (9 / 7) + 1 = 2.
  r.wDay = static_cast<std::uint16_t>(date.day + 7 > month_length ? 5 : (date.day - 1) / 7 + 1);
  r.wHour = static_cast<std::uint16_t>(second_of_day / 3600);
  r.wMinute = static_cast<std::uint16_t>(second_of_day / 60 % 60);
  r.wSecond = static_cast<std::uint16_t>(second_of_day % 60);
  return r;
}

void copy_ascii(const char* from, wchar_t (&to)[32]) {
  std::size_t i = 0;
  // Bytes above 127 become code points 128..255. A null name leaves the whole buffer zeroed.
  for (; from != nullptr && from[i] != '\0' && i < 31; ++i) to[i] = static_cast<unsigned char>(from[i]);
  for (; i < 32; ++i) to[i] = L'\0';
}

}  // namespace

TIME_ZONE_INFORMATION TimeZoneFromCLibrary(int year) {
  // tzset must run first so that tzname and localtime_r reflect the current TZ.
  tzset();
  const auto year_start = static_cast<std::time_t>(detail::days_from_civil(year, 1, 1) * 86400);
  const auto year_end = static_cast<std::time_t>(detail::days_from_civil(year + 1, 1, 1) * 86400);
  // The year bounds are UTC midnights. The extra day on each side catches changes near New Year in
  // zones far from UTC.
  const std::vector<transition> changes = transitions_between(year_start - 86400, year_end + 86400);

  TIME_ZONE_INFORMATION zone{};
  copy_ascii(tzname[0], zone.StandardName);
  copy_ascii(tzname[1], zone.DaylightName);

  const transition* into_daylight = nullptr;
  const transition* out_of_daylight = nullptr;
  for (const transition& change : changes) {
    if (!change.before.dst && change.after.dst) into_daylight = &change;
    if (change.before.dst && !change.after.dst) out_of_daylight = &change;
  }
  // This branch covers a year with more or fewer than two changes, or with both changes in one
  // direction. It yields a record without daylight saving.
  if (changes.size() != 2 || into_daylight == nullptr || out_of_daylight == nullptr) {
    const offset_at middle = offset_of(year_start + (year_end - year_start) / 2);
    // Bias uses the rule UTC = local + bias, in minutes. For example, +10800 seconds (UTC+3) gives
    // -180.
    zone.Bias = static_cast<std::int32_t>(-middle.gmtoff / 60);
    return zone;
  }
  const long standard = into_daylight->before.gmtoff;
  const long daylight = into_daylight->after.gmtoff;
  zone.Bias = static_cast<std::int32_t>(-standard / 60);
  zone.StandardBias = 0;
  // For example, a standard offset of 0 and a daylight offset of 3600 give -60.
  zone.DaylightBias = static_cast<std::int32_t>(-(daylight - standard) / 60);
  // rule_of reads the clock before each change. DaylightDate therefore comes out in standard time
  // and StandardDate in daylight time, as zone_conversion expects.
  zone.DaylightDate = rule_of(*into_daylight);
  zone.StandardDate = rule_of(*out_of_daylight);
  return zone;
}

bool GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) noexcept {
  if (zone == nullptr) return false;
  // This acquire load pairs with the release store in set_local_time_zone.
  if (const TIME_ZONE_INFORMATION* injected = injected_zone.load(std::memory_order_acquire)) {
    *zone = *injected;
    return true;
  }
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The year is taken in UTC, not in local time.
  gmtime_r(&now, &parts);
  *zone = TimeZoneFromCLibrary(parts.tm_year + 1900);
  return true;
}

namespace testing {
void set_local_time_zone(const TIME_ZONE_INFORMATION* zone) noexcept {
  if (zone == nullptr) {
    injected_zone.store(nullptr, std::memory_order_release);
    return;
  }
  // The copy is completed before the pointer is published.
  injected_copy = *zone;
  injected_zone.store(&injected_copy, std::memory_order_release);
}
}  // namespace testing

}  // namespace lumero::platform
