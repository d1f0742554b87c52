#pragma once
// vexil::format appends a wide pattern to a vexil::wstring with every
// placeholder {N} replaced by the text of argument N (counted from 0; a
// number argument gives its decimal digits), then CR LF when the last
// argument is the bool true. "{{" gives one "{"; a "}" outside a placeholder
// is copied as it is. A placeholder that names no argument, or whose index
// does not begin with a digit, gives nothing and is reported as a failed
// check; the rest of the pattern still follows. Each argument is converted
// once, however often the pattern names it. The pattern must be a
// terminated text.

#include "vexil/format/parser.h"
#include "vexil/format/argument_texts.h"
#include "vexil/text/strings.h"

namespace vexil {

template <typename... Args>
wstring& format(wstring& out, const wchar_t* pattern, const Args&... arguments) {
  internals::split_newline(
      [&out, pattern](bool newline, const auto&... texts) {
        internals::with_pieces<wchar_t>(
            [&out, pattern, newline](const internals::wide_piece* pieces, unsigned int count) {
              internals::format_pieces(out, pattern, pieces, count, newline);
            },
            texts...);
      },
      arguments...);
  return out;
}

}  // namespace vexil
