#pragma once
// The placeholder parser of vexil::format and its number reading.

#include "vexil/format/argument_texts.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::internals {

// The symbols of the pattern grammar.
template <typename C>
struct format_symbols {
  static constexpr C open = C('{');
  static constexpr C close = C('}');
  static constexpr C zero = C('0');
  static constexpr C terminator = C();
};

// Scans the terminated pattern and appends it to out with the placeholders
// replaced by their arguments' pieces; CR LF after it when newline is set.
void format_pieces(wstring& out, const wchar_t* pattern, const wide_piece* arguments, unsigned int arguments_count,
                   bool newline);

// The value of the digits at the start of the view (up to a zero symbol, the
// view's end or the first symbol that is not a digit of the radix); 0 for
// none. 32-bit arithmetic: a longer number wraps.
unsigned int to_unsigned(string_ref_t<wchar_t> text, unsigned int radix) noexcept;

// 0-9 for "0"-"9", 10-35 for "A"-"Z" and "a"-"z", -1 for any other symbol.
int digit_value(wchar_t symbol) noexcept;

}  // namespace vexil::internals
