/*
 * Expands a wide pattern into out, one pass over its symbols. Text between placeholders is copied,
 * and each "{n}" is replaced by argument piece n (a pointer and a length). A "}" without an open
 * brace is plain text. An index that is not a number below the argument count is reported, and
 * nothing is put in its place. to_unsigned and digit_value read the index as decimal digits.
 */
#include "vexil/format/format.h"

#include <cwchar>

#include "vexil/runtime/check.h"

namespace vexil {

namespace {

using symbols = internals::format_symbols<wchar_t>;

// The argument a placeholder names: open_brace at its "{", close_brace at its
// "}". Null, after a report, for an index that does not begin with a digit or
// is not below arguments_count.
template <typename P, typename A>
const internals::wide_piece* select_argument(const P* open_brace, const P* close_brace,
                                             const internals::wide_piece* arguments, unsigned int arguments_count) {
  // Skips the "{" so the view holds only the index text. For "{}" the view is empty and the index
  // is 0, and it is reported because its first symbol is "}", not a digit.
  if (*open_brace == symbols::open) ++open_brace;
  const string_ref_t<wchar_t> text(open_brace, static_cast<std::size_t>(close_brace - open_brace));
  // Parsing stops at the first non-digit, so "{2x}" selects argument 2.
  const unsigned int index = internals::to_unsigned(text, 10);
  if (index == 0 && *open_brace != symbols::zero) {
    VEXIL_CHECK_TEXT(false, L"format_symbols<_pattern>::zero == *openbrace", VEXIL_MESSAGE_INVALID_PARAMETER);
    return nullptr;
  }
  if (index >= arguments_count) {
    VEXIL_CHECK_TEXT(false, L"index < argumentsCount", VEXIL_MESSAGE_OUT_OF_BOUNDS);
    return nullptr;
  }
  return arguments + index;
}

}  // namespace

namespace internals {

void format_pieces(wstring& out, const wchar_t* pattern, const wide_piece* arguments, unsigned int arguments_count,
                   bool newline) {
  const string_ref_t<wchar_t> view(pattern);
  // Reserves the pattern length, plus every argument's length, plus 2 for CR LF. This is an
  // estimate, since an argument may be used more than once or not at all.
  std::size_t extra = newline ? 2 : 0;
  for (unsigned int i = 0; i < arguments_count; ++i) extra += arguments[i].second;
  out.reserve(out.size() + view.length() + extra);

  const wchar_t* pending = pattern;
  const wchar_t* open_brace = nullptr;
  for (const wchar_t* cursor = pattern;; ++cursor) {
    const wchar_t symbol = *cursor;
    // At the end, everything still pending is copied, including an unclosed "{".
    if (symbol == symbols::terminator) {
      if (cursor > pending) out.append(pending, static_cast<std::size_t>(cursor - pending));
      break;
    }
    if (symbol == symbols::open) {
      if (!open_brace) {
        open_brace = cursor;
      } else {
        // The second of two open braces is dropped: "{{" gives "{".
        out.append(pending, static_cast<std::size_t>(cursor - pending));
        open_brace = nullptr;
        pending = cursor + 1;
      }
    } else if (symbol == symbols::close && open_brace) {
      // Only the text before the brace is copied; pending then moves past the "}", so the
      // placeholder itself never reaches out.
      if (open_brace > pending) out.append(pending, static_cast<std::size_t>(open_brace - pending));
      const wide_piece* argument =
          select_argument<wchar_t, wchar_t>(open_brace, cursor, arguments, arguments_count);
      // An argument that was not found, or that has a null pointer or zero length, leaves the
      // placeholder empty.
      if (argument && argument->first && argument->second) out.append(argument->first, argument->second);
      open_brace = nullptr;
      pending = cursor + 1;
    }
  }
  if (newline) out.append(L"\r\n", 2);
}

unsigned int to_unsigned(string_ref_t<wchar_t> text, unsigned int radix) noexcept {
  unsigned int value = 0;
  // Reads digits until the length, a terminator or the first symbol that is not a digit in the
  // radix. For example, "1f" gives 31 in radix 16 but 1 in radix 10.
  for (std::size_t i = 0; i < text.length() && text.data()[i] != symbols::terminator; ++i) {
    const int digit = digit_value(text.data()[i]);
    if (digit < 0 || static_cast<unsigned int>(digit) >= radix) break;
    value = value * radix + static_cast<unsigned int>(digit);
  }
  return value;
}

// Letters in either case count as 10 to 35, and any other symbol gives -1.
int digit_value(wchar_t symbol) noexcept {
  if (symbol >= L'0' && symbol <= L'9') return symbol - L'0';
  if (symbol >= L'A' && symbol <= L'Z') return symbol - L'A' + 10;
  if (symbol >= L'a' && symbol <= L'z') return symbol - L'a' + 10;
  return -1;
}

}  // namespace internals

}  // namespace vexil
