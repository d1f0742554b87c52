/*
 * Converts between Unix seconds and calendar fields through the platform's file-time helpers, and
 * moves exchange wall-clock times into the zone chosen per call or by the settings. ExchangeClock
 * reads the Moscow, local and GMT records once and caches each exchange zone's record on first
 * use. Every shift goes from Unix seconds to UTC fields, through ConvertExchangeTime, and back to
 * seconds.
 */
#include "logic/history/exchange_time.h"

#include <cstdio>
#include <ctime>

namespace lumero {

bool GetExchangeZone(int number, TIME_ZONE_INFORMATION* zone) {
  const char* name = number == 145 ? "Russian Standard Time" : number == 85 ? "GMT Standard Time" : "UTC";
  return GetTimeZoneByName(name, zone);
}

bool UnixToSystemTime(std::int64_t time, SYSTEMTIME* out) { return platform::UnixTimeToSystemTime(time, out); }

std::optional<std::int64_t> SystemTimeToUnix(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!platform::SystemTimeToFileTime(&time, &file)) return std::nullopt;
  // The two 32-bit halves join into one tick count; subtracting the Unix epoch's ticks counts from
  // 1970.
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime);
  const std::int64_t since = ticks - platform::kUnixEpochTicks;
  // Integer division towards zero, as the file-time arithmetic does.
  return since / platform::kTicksPerSecond;
}

std::string DateText(std::int64_t time) {
  SYSTEMTIME t{};
  // 0 means no time here and gets the dashes, although it is a valid 1970 instant.
  if (time == 0 || !UnixToSystemTime(time, &t)) return "--:--:--";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", t.wDay, t.wMonth, t.wYear);
  return buffer;
}

std::string TimeText(std::int64_t time) {
  SYSTEMTIME t{};
  if (time == 0 || !UnixToSystemTime(time, &t)) return "--:--";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
  return buffer;
}

ExchangeClock::ExchangeClock(SettingsMode settingsMode, SymbolZone symbolZone, ZoneLookup lookup)
    : settingsMode_(std::move(settingsMode)), symbolZone_(std::move(symbolZone)), lookup_(std::move(lookup)) {
  // Looked up by name first, then by index; if both fail, the record stays all-zero.
  if (!GetTimeZoneByName("Russian Standard Time", &moscowZone_)) GetTimeZoneByIndex(145, &moscowZone_);
  platform::GetTimeZoneInformation(&localZone_);
  if (!GetTimeZoneByName("GMT Standard Time", &gmtZone_)) GetTimeZoneByIndex(85, &gmtZone_);
}

const TIME_ZONE_INFORMATION& ExchangeClock::ZoneOfNumber(int number) {
  auto found = zoneCache_.find(number);
  if (found == zoneCache_.end()) {
    TIME_ZONE_INFORMATION record{};
    // The lookup's result is ignored: a failed lookup still caches the zero record, so each number
    // is looked up only once.
    lookup_(number, &record);
    found = zoneCache_.emplace(number, record).first;
  }
  return found->second;
}

void ExchangeClock::GetZoneOfNumber(int number, TIME_ZONE_INFORMATION* zone) { *zone = ZoneOfNumber(number); }

SYSTEMTIME ExchangeClock::ConvertExchangeTime(const SYSTEMTIME& in, int number, int mode) {
  SYSTEMTIME out = in;
  // Without a settings callback, the settings mode resolves to exchange time, which returns the
  // input unchanged.
  if (mode == kZoneOfSettings) mode = settingsMode_ ? settingsMode_() : kExchangeZone;
  if (number == 0 || mode == kExchangeZone) return out;
  const TIME_ZONE_INFORMATION* target = mode == kMoscowZone ? &moscowZone_
                                        : mode == kLocalZone  ? &localZone_
                                        : mode == kGmtZone    ? &gmtZone_
                                                              : nullptr;
  // Any other mode value, 7 for example, leaves the time unchanged.
  if (target == nullptr) return out;
  // The source zone is the exchange number's record; when the conversion is refused, out is reset
  // to the input.
  if (!ConvertTimeZone(&in, &ZoneOfNumber(number), &out, target)) out = in;
  return out;
}

bool ExchangeClock::ShiftToSystemTime(std::int64_t time, SYSTEMTIME* out, int number, int mode) {
  SYSTEMTIME utc{};
  if (!UnixToSystemTime(time, &utc)) return false;
  *out = ConvertExchangeTime(utc, number, mode);
  return true;
}

bool ExchangeClock::ShiftToFileTime(std::int64_t time, FILETIME* out, int number, int mode) {
  SYSTEMTIME shifted{};
  return ShiftToSystemTime(time, &shifted, number, mode) && platform::SystemTimeToFileTime(&shifted, out);
}

std::int64_t ExchangeClock::ShiftUnixTime(std::int64_t time, int number, int mode) {
  SYSTEMTIME shifted{};
  if (!ShiftToSystemTime(time, &shifted, number, mode)) return time;
  // A time that cannot be read or converted back keeps its value, so a failure comes out as a zero
  // shift.
  return SystemTimeToUnix(shifted).value_or(time);
}

std::int64_t ExchangeClock::ZoneShift(int number, int mode, std::int64_t time) {
  // If the target zone reads 3 hours ahead of the exchange zone, ShiftUnixTime returns time +
  // 10800, giving a shift of 10800.
  if (time < 1) time = std::time(nullptr);
  return ShiftUnixTime(time, number, mode) - time;
}

std::int64_t ExchangeClock::ZoneShiftOfSymbol(const std::string& symbol, int mode, std::int64_t time) {
  const std::optional<int> number = symbolZone_ ? symbolZone_(symbol) : std::nullopt;
  return number ? ZoneShift(*number, mode, time) : 0;
}

bool ExchangeClock::GetZoneOfSymbol(const std::string& symbol, TIME_ZONE_INFORMATION* zone) {
  const std::optional<int> number = symbolZone_ ? symbolZone_(symbol) : std::nullopt;
  if (!number) return false;
  GetZoneOfNumber(*number, zone);
  return true;
}

}  // namespace lumero
