/*
 * Stores an MBF value as four bytes, least significant first.
 */
#include "mbf.h"

namespace msfl::mbf {

void Store(std::uint32_t mbf, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(mbf >> (8 * i));
}

}  // namespace msfl::mbf
