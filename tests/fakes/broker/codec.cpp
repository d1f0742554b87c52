/*
 * Converts bytes to and from lowercase hex for the broker's control lines, wraps the shared base64
 * and compression helpers, and builds large zlib streams of zeros for the zip_bomb mode.
 * zlib_of_zeros feeds one reused 1 MiB zero buffer through deflate, so its memory use does not
 * grow with the count.
 */
#include "codec.h"

#include <zlib.h>

#include "common/base64.h"
#include "common/compression.h"

#include <vector>

namespace fakes {

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xa5 gives "a5".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string from_hex(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::string out;
  // Stops at the last full pair: "a5f" gives the single byte 0xa5.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
  return out;
}

std::string base64_encode(std::string_view bytes) { return orvane::Base64EncodeString(std::string(bytes)); }

std::string base64_decode(std::string_view text) { return orvane::Base64Decode(std::string(text)); }

std::string zlib_compress(std::string_view bytes) { return orvane::CompressString(std::string(bytes)); }

std::string gzip_compress(std::string_view bytes) { return orvane::GzipCompressString(std::string(bytes)); }

// Streams the zeros through deflate so that a bomb of any size costs no memory.
std::string zlib_of_zeros(std::size_t count) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<char> zeros(1 << 20, 0);
  std::string out;
  char buf[16384];
  // Refills only when deflate has used all input; 80 MiB of zeros means 80 refills of the same
  // buffer.
  while (count > 0 || z.avail_in > 0) {
    if (z.avail_in == 0) {
      std::size_t n = std::min(count, zeros.size());
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(n);
      count -= n;
    }
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    deflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = deflate(&z, Z_FINISH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  deflateEnd(&z);
  return out;
}

}  // namespace fakes
