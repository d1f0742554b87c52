#pragma once
// vexil::write appends the texts of its arguments, in order and without
// separators, to an output string, then CR LF when the last argument is the
// bool true. Text already in the output stays in front. With no argument
// only the line end (when asked) is appended. Never reports a failure; an
// argument without text adds nothing.
//
// Outputs: vexil::wstring and std::wstring (wide pieces), vexil::string and
// std::string (narrow pieces). Argument kinds: see vexil/format/literal.h.

#include <string>

#include "vexil/format/argument_texts.h"
#include "vexil/text/strings.h"

namespace vexil {

namespace internals {
// The cores: every piece's symbols appended as they are (zeros too), then CR LF when newline is set.
void write_pieces(wstring& out, const wide_piece* pieces, unsigned int count, bool newline);
void write_pieces(std::wstring& out, const wide_piece* pieces, unsigned int count, bool newline);
void write_pieces(string& out, const narrow_piece* pieces, unsigned int count, bool newline);
void write_pieces(std::string& out, const narrow_piece* pieces, unsigned int count, bool newline);
}  // namespace internals

template <typename Out, typename... Args>
Out& write(Out& out, const Args&... arguments) {
  using symbol = typename Out::value_type;
  internals::split_newline(
      [&out](bool newline, const auto&... texts) {
        internals::with_pieces<symbol>(
            [&out, newline](const internals::piece_t<symbol>* pieces, unsigned int count) {
              internals::write_pieces(out, pieces, count, newline);
            },
            texts...);
      },
      arguments...);
  return out;
}

}  // namespace vexil
