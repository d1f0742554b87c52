/*
 * Formats a GUID into a fixed buffer as 38 symbols: braces around 8 hex digits, two groups of 4,
 * then the eight trailing bytes as a group of 2 bytes and a group of 6, with hyphens between the
 * groups. new_guid makes a fresh GUID on the platform and returns that text with or without its
 * braces.
 */
#include "vexil/format/guid.h"

#include "vexil/containers/range.h"
#include "vexil/format/literals.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/symbol_traits.h"

namespace vexil {

namespace lit {

namespace {

using byte_literal = integer_t<unsigned char, char, 16>;

// Copies a literal's digits, then moves the write position forward and reduces the remaining room
// by its length. The terminator that symbol_traits::copy adds is overwritten by the next put.
template <typename Literal>
void put(char*& position, std::size_t& room, const Literal& literal) {
  symbol_traits<char>::copy(position, room, literal.data(), literal.length());
  position += literal.length();
  room -= literal.length();
}

// A single symbol is written with no terminator; the closing "\0" is written once, after the last
// brace.
void put(char*& position, std::size_t& room, char symbol) {
  *position++ = symbol;
  --room;
}

}  // namespace

guid_t::guid_t(const GUID& value) noexcept : m_value(value) {
  char* position = m_text;
  std::size_t room = sizeof m_text;
  put(position, room, '{');
  put(position, room, integer_t<unsigned int, char, 16>(m_value.data1, 8));
  put(position, room, '-');
  put(position, room, integer_t<unsigned short, char, 16>(m_value.data2, 4));
  put(position, room, '-');
  put(position, room, integer_t<unsigned short, char, 16>(m_value.data3, 4));
  put(position, room, '-');
  block<byte_literal, 8> bytes{{byte_literal(m_value.data4[0], 2), byte_literal(m_value.data4[1], 2),
                                byte_literal(m_value.data4[2], 2), byte_literal(m_value.data4[3], 2),
                                byte_literal(m_value.data4[4], 2), byte_literal(m_value.data4[5], 2),
                                byte_literal(m_value.data4[6], 2), byte_literal(m_value.data4[7], 2)}};
  auto range = vexil::internals::make_range(bytes);
  // The first two bytes form the fourth group, and the remaining six follow the last hyphen.
  for (int i = 0; i < 2; ++i) {
    put(position, room, range.front());
    range.pop_front();
  }
  put(position, room, '-');
  while (!range.empty()) {
    put(position, room, range.front());
    range.pop_front();
  }
  put(position, room, '}');
  *position = '\0';
}

}  // namespace lit

std::string new_guid(bool braces) {
  const lit::guid_t text(lumero::platform::new_guid());
  // Without braces, the view starts one symbol in and takes 36, which drops both "{" and "}".
  const string_ref_t<char> view =
      braces ? string_ref_t<char>(text.data(), 38) : string_ref_t<char>(text.data() + 1, 36);
  return view.str();
}

}  // namespace vexil
