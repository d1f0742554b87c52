#pragma once
// Zone records from the platform's zone database (the one the quote server
// reads too) and conversion of wall-clock times between two zones.

#include "platform/time_zone.h"

namespace lumero {

using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;

// Fills zone from the key whose name equals keyName exactly (letter case
// included). False, zone untouched, when there is none.
bool GetTimeZoneByName(const char* keyName, TIME_ZONE_INFORMATION* zone);
// Fills zone from the first key whose "Index" value equals index (UTC's
// 0x80000050 reads as a negative int). False, zone untouched, when there is none.
bool GetTimeZoneByIndex(int index, TIME_ZONE_INFORMATION* zone);

// in, wall-clock time in zone from, becomes out, the same instant as
// wall-clock time in zone to, with each zone's daylight rule of that date. A
// null zone is the computer's zone. False, out untouched, for an invalid time
// or zone.
bool ConvertTimeZone(const SYSTEMTIME* in, const TIME_ZONE_INFORMATION* from, SYSTEMTIME* out,
                     const TIME_ZONE_INFORMATION* to);

}  // namespace lumero
