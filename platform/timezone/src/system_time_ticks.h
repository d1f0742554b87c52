#pragma once
// Calendar fields as signed tick counts from 1601, shared by the conversions.

#include <cstdint>

#include "platform/system_time.h"

namespace lumero::platform::detail {

bool valid_system_time(const SYSTEMTIME& t) noexcept;
// The fields must be valid.
std::int64_t ticks_of(const SYSTEMTIME& t) noexcept;
// False for negative ticks or years past 30827; out untouched then.
bool system_time_of(std::int64_t ticks, SYSTEMTIME* out) noexcept;

}  // namespace lumero::platform::detail
