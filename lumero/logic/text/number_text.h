#pragma once
// Numbers read the way the C runtime's atol reads them, without its undefined
// overflow: leading blanks, an optional sign, then decimal digits up to the
// first other character; no digits read as 0; beyond the range of long the
// value saturates at its end.

#include <string>

namespace lumero {

long ReadLong(const std::string& text) noexcept;

}  // namespace lumero
