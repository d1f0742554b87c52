#pragma once
// Pieces the three layers share: numbers and the record's date and time.

#include <cstdint>

#include "vexil/format/literals.h"
#include "vexil/format/write.h"
#include "vexil/log/environment.h"
#include "vexil/text/strings.h"

namespace vexil::log::internals {

using decimal = lit::integer_t<std::uint64_t, wchar_t, 10>;
// Upper-case digits, no leading zeros.
using hexadecimal = lit::integer_t<std::uint64_t, wchar_t, 16>;

// dd.mm.yyyy, then between, then hh:mm:ss, with the local time read now.
inline void write_datetime(wstring& out, const wchar_t* between) {
  const local_time time = environment::current().now();
  write(out, decimal(time.day, 2), L".", decimal(time.month, 2), L".", decimal(time.year, 4), between,
        decimal(time.hour, 2), L":", decimal(time.minute, 2), L":", decimal(time.second, 2));
}

inline std::uint64_t line_number(int line) noexcept { return static_cast<std::uint32_t>(line); }

}  // namespace vexil::log::internals
