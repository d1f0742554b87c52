// Microsoft Binary Format single-precision numbers, the number format of every
// field of MetaStock price files and of the MASTER dates.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace msfl::mbf {

// The IEEE bits of the MBF number whose four bytes, read little-endian, make m.
// Never NaN or infinite; exponents too small for a normal float give 0. Branch-free,
// so that a whole file's numbers convert side by side.
inline std::uint32_t ToFloatBits(std::uint32_t m) {
  const std::uint32_t exponent = m >> 24;  // MBF's bias is 129 against IEEE's 127
  const std::uint32_t bits = ((m & 0x800000u) << 8) | ((exponent - 2) << 23) | (m & 0x7FFFFFu);
  return exponent > 2 ? bits : 0u;
}

// The value of four MBF bytes as stored (little-endian).
inline float ToFloat(const std::uint8_t* bytes) {
  const std::uint32_t m = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                          (std::uint32_t(bytes[3]) << 24);
  return std::bit_cast<float>(ToFloatBits(m));
}

// The MBF form of value; nullopt for NaN, infinities and magnitudes beyond MBF's range.
// Subnormal floats become 0. Inline: every field of every record written passes here.
inline std::optional<std::uint32_t> FromFloat(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  if (exponent == 0xFFu) return std::nullopt;
  if (exponent == 0) return 0u;
  if (exponent + 2 > 0xFFu) return std::nullopt;
  const std::uint32_t sign = bits >> 31;
  return ((exponent + 2) << 24) | (sign << 23) | (bits & 0x7FFFFFu);
}

// Stores a value FromFloat accepted as four little-endian bytes.
inline void Store(std::uint32_t mbf, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(mbf >> (8 * i));
}

// A float read from a file as an int, with values outside int range as 0.
inline std::int32_t ToInt(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace msfl::mbf
