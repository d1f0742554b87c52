#pragma once
// The framework strings: standard strings whose storage comes from vexil::allocator.

#include <string>

#include "vexil/memory/allocator.h"

namespace vexil {

using string = std::basic_string<char, std::char_traits<char>, allocator<char>>;
using wstring = std::basic_string<wchar_t, std::char_traits<wchar_t>, allocator<wchar_t>>;

}  // namespace vexil
