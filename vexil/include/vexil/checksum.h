#pragma once
// Checksums of byte blocks (zlib's CRC-32 and Adler-32) and the byte sizes of
// the framework's value kinds.

#include <cstddef>

namespace vexil {

class checksum {
 public:
  // CRC-32 (ISO 3309); 0 for an empty block.
  static unsigned int crc32(const unsigned char* data, std::size_t size) noexcept;
  static unsigned int crc32(const char* data, std::size_t size) noexcept {
    return crc32(reinterpret_cast<const unsigned char*>(data), size);
  }
  // Adler-32 (RFC 1950); 1 for an empty block.
  static unsigned int adler(const unsigned char* data, std::size_t size) noexcept;
};

// The framework's value kinds.
enum typeindex : unsigned {
  type_bool = 0,
  type_int8 = 1,
  type_uint8 = 2,
  type_int16 = 3,
  type_uint16 = 4,
  type_int32 = 5,
  type_uint32 = 6,
  type_int64 = 7,
  type_uint64 = 8,
  type_float = 9,
  type_double = 10,
  type_string = 11,   // no fixed size
  type_wstring = 12,  // no fixed size
  type_date = 13,
  type_time = 14,
};

// The kind's size in bytes; 0 for a kind without a fixed size.
unsigned int sizeof_type(typeindex kind) noexcept;

}  // namespace vexil
