/*
 * Appends a list of text pieces, each a pointer and a length, to a narrow or wide string, either a
 * framework string or a standard one. All four overloads share one template. Pieces of length zero
 * are skipped, and newline adds CR LF.
 */
#include "vexil/format/write.h"

namespace vexil::internals {

namespace {

template <typename Out, typename C>
void append_pieces(Out& out, const std::pair<const C*, unsigned int>* pieces, unsigned int count, bool newline) {
  // Built from C, so the same line end serves both char and wchar_t strings.
  static constexpr C line_end[] = {C('\r'), C('\n')};
  for (unsigned int i = 0; i < count; ++i)
    if (pieces[i].second) out.append(pieces[i].first, pieces[i].second);
  if (newline) out.append(line_end, 2);
}

}  // namespace

void write_pieces(wstring& out, const wide_piece* pieces, unsigned int count, bool newline) {
  append_pieces(out, pieces, count, newline);
}
void write_pieces(std::wstring& out, const wide_piece* pieces, unsigned int count, bool newline) {
  append_pieces(out, pieces, count, newline);
}
void write_pieces(string& out, const narrow_piece* pieces, unsigned int count, bool newline) {
  append_pieces(out, pieces, count, newline);
}
void write_pieces(std::string& out, const narrow_piece* pieces, unsigned int count, bool newline) {
  append_pieces(out, pieces, count, newline);
}

}  // namespace vexil::internals
