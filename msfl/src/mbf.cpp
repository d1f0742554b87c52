#include "mbf.h"

#include <bit>
#include <cmath>

namespace msfl::mbf {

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

}  // namespace msfl::mbf
