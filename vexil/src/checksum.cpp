/*
 * Computes one-shot CRC-32 and Adler-32 checksums of a byte buffer through zlib, and gives the
 * byte size that belongs to a type kind.
 */
#include "vexil/checksum.h"

#include <zlib.h>

namespace vexil {

unsigned int checksum::crc32(const unsigned char* data, std::size_t size) noexcept {
  return static_cast<unsigned int>(::crc32_z(0, data, size));
}

unsigned int checksum::adler(const unsigned char* data, std::size_t size) noexcept {
  return static_cast<unsigned int>(::adler32_z(1, data, size));
}

unsigned int sizeof_type(typeindex kind) noexcept {
  static const unsigned int sizes[15] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 0, 0, 4, 4};
  // Kinds 15 and above give 0.
  return kind < 15 ? sizes[kind] : 0;
}

}  // namespace vexil
