/*
 * Little-endian writers and one reader over std::string buffers. put_u8, put_u16 and put_u32
 * overwrite bytes in place through operator[], so the buffer must already hold those positions.
 */
#pragma once
// Byte strings of the DBC wire, little-endian throughout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::dbc {

using bytes = std::string;

inline void put_u8(bytes& b, std::size_t at, std::uint8_t v) { b[at] = static_cast<char>(v); }

inline void put_u16(bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  // The low byte goes first, so 0x1234 is written as 0x34, 0x12.
  b[at + 1] = static_cast<char>(v >> 8);
}

inline void put_u32(bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// This overwrites text.size() bytes starting at at.
inline void put_text(bytes& b, std::size_t at, std::string_view text) { b.replace(at, text.size(), text); }

inline std::uint32_t get_u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // It reads from the highest byte down and shifts each one in, so b[at] ends up as the low byte.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace quillon::dbc
