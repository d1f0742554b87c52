#include "mbf.h"

#include <bit>
#include <cmath>

namespace msfl::mbf {

float ToFloat(const std::uint8_t* bytes) {
  const std::uint32_t exponent = bytes[3];
  // MBF's exponent is biased by 129 against IEEE's 127; 1 and 2 would underflow.
  if (exponent <= 2) return 0.0f;
  const std::uint32_t sign = (bytes[2] & 0x80u) >> 7;
  const std::uint32_t mantissa = (std::uint32_t(bytes[2] & 0x7Fu) << 16) | (std::uint32_t(bytes[1]) << 8) | bytes[0];
  return std::bit_cast<float>((sign << 31) | ((exponent - 2) << 23) | mantissa);
}

std::optional<std::uint32_t> FromFloat(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  if (exponent == 0xFFu) return std::nullopt;
  if (exponent == 0) return 0u;
  if (exponent + 2 > 0xFFu) return std::nullopt;
  const std::uint32_t sign = bits >> 31;
  return ((exponent + 2) << 24) | (sign << 23) | (bits & 0x7FFFFFu);
}

void Store(std::uint32_t mbf, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(mbf >> (8 * i));
}

std::int32_t ToInt(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace msfl::mbf
