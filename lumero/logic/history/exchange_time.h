#pragma once
// Candle and trade times from the broker read as the exchange's wall-clock
// time (their UTC calendar reading), moved into the zone the user writes
// MetaStock times in. Zone records are read from the zone database once per
// exchange zone number and kept.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "logic/system/time_zones.h"

namespace lumero {

using platform::FILETIME;

// Where written times are shown: the settings' choice, or one of the
// settings' items "Биржевое", "Московское", "Локальное", "GMT" in that order.
enum ZoneMode : int {
  kZoneOfSettings = -1,
  kExchangeZone = 0,
  kMoscowZone = 1,
  kLocalZone = 2,
  kGmtZone = 3,
};

// The zone record of an exchange zone number: 145 is "Russian Standard
// Time", 85 "GMT Standard Time", every other number "UTC". False, zone
// untouched, when the database lacks that name.
bool GetExchangeZone(int number, TIME_ZONE_INFORMATION* zone);

// The UTC calendar fields of Unix seconds; false (out untouched) before 1601.
bool UnixToSystemTime(std::int64_t time, SYSTEMTIME* out);
// Calendar fields read as UTC back to Unix seconds; nullopt for invalid fields.
std::optional<std::int64_t> SystemTimeToUnix(const SYSTEMTIME& time);

// "dd.mm.yyyy" and "hh:mm:ss" of the UTC reading; "--:--:--" and "--:--" for 0.
std::string DateText(std::int64_t time);
std::string TimeText(std::int64_t time);

class ExchangeClock {
 public:
  using ZoneLookup = std::function<bool(int number, TIME_ZONE_INFORMATION* zone)>;
  // The settings' zone choice, read at every conversion in mode kZoneOfSettings.
  using SettingsMode = std::function<int()>;
  // The exchange zone number of a symbol's instrument; nullopt when unknown.
  using SymbolZone = std::function<std::optional<int>(const std::string& symbol)>;

  // Reads the three target zones: Moscow ("Russian Standard Time", else
  // number 145), the computer's zone and "GMT Standard Time" (else 85).
  explicit ExchangeClock(SettingsMode settingsMode, SymbolZone symbolZone = {},
                         ZoneLookup lookup = GetExchangeZone);

  // The record of an exchange zone number, looked up once and kept; a number
  // the database lacks keeps a record without offset or daylight saving.
  void GetZoneOfNumber(int number, TIME_ZONE_INFORMATION* zone);
  // The computer's zone as read when the clock was made.
  const TIME_ZONE_INFORMATION& LocalZone() const { return localZone_; }
  // in, wall-clock time of the exchange zone, in the mode's zone. Zone number
  // 0, mode 0 or a conversion the zone functions refuse leave it as it is.
  SYSTEMTIME ConvertExchangeTime(const SYSTEMTIME& in, int number, int mode);

  // The converted time of Unix seconds as calendar fields, file time and Unix
  // seconds; false when the time has no calendar reading.
  bool ShiftToSystemTime(std::int64_t time, SYSTEMTIME* out, int number, int mode);
  bool ShiftToFileTime(std::int64_t time, FILETIME* out, int number, int mode);
  std::int64_t ShiftUnixTime(std::int64_t time, int number, int mode);

  // Seconds to add to an exchange time; a time below 1 stands for now.
  std::int64_t ZoneShift(int number, int mode, std::int64_t time);
  // ZoneShift with the exchange zone of the symbol's instrument; 0 for an unknown symbol.
  std::int64_t ZoneShiftOfSymbol(const std::string& symbol, int mode, std::int64_t time);
  // The exchange zone of the symbol's instrument; false, zone untouched, for an unknown symbol.
  bool GetZoneOfSymbol(const std::string& symbol, TIME_ZONE_INFORMATION* zone);

 private:
  SettingsMode settingsMode_;
  SymbolZone symbolZone_;
  ZoneLookup lookup_;
  TIME_ZONE_INFORMATION moscowZone_{};
  TIME_ZONE_INFORMATION localZone_{};
  TIME_ZONE_INFORMATION gmtZone_{};
  const TIME_ZONE_INFORMATION& ZoneOfNumber(int number);

  std::map<int, TIME_ZONE_INFORMATION> zoneCache_;
};

}  // namespace lumero
