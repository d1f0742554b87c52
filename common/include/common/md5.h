#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// MD5 digests (RFC 1321). The digest algorithm is bound once per process by
// the first object made; the binding is never released.
class CMD5 {
 public:
  // Throws a text (const char*) when the algorithm cannot be bound.
  CMD5();
  ~CMD5() = default;
  CMD5(const CMD5&) = delete;
  CMD5& operator=(const CMD5&) = delete;

  // The digest of length bytes of data: mode 0 gives the 16 raw bytes, any
  // other mode 32 upper-case hexadecimal digits and a terminator. The
  // result stays valid until the next call on this object; null when data
  // is null or the digest cannot be computed.
  char* Calc(const void* data, unsigned length, int mode);
  char* CalcText(const void* data, unsigned length, int mode);

  // The digest of the string's bytes: 16 raw bytes in mode 0, otherwise the
  // hexadecimal text; empty when the digest cannot be computed.
  std::string CalcString(const std::string& data, int mode);

  // A number taken from the digest (its first 8 bytes, little-endian); a
  // negative length means the length of the zero-terminated text.
  std::uint64_t Calc64(const void* data, int length);

 private:
  bool Digest(const void* data, std::size_t length, unsigned char (&digest)[16]);

  char m_result[64] = {};
};

// The upper-case hexadecimal digest of data.
std::string MD5String(const std::string& data);

// The upper-case hexadecimal digest of a file's content; empty when the file
// cannot be read or is empty.
std::string MD5File(const std::string& path);

}  // namespace orvane
