/*
 * Writes and reads gzip data over raw deflate streams. The compressor puts a fixed header before
 * the deflated body and appends the CRC-32 and the length modulo 2^32. The decompressor walks
 * concatenated members: it skips each header, inflates the body with InflateAppend into one shared
 * output, then checks the trailer CRC against the bytes that member added. Input that does not
 * start with the magic bytes is returned unchanged.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "common/compression.h"
#include "inflate_append.h"

namespace orvane {

namespace {

constexpr unsigned char kMagic0 = 0x1F;
constexpr unsigned char kMagic1 = 0x8B;
constexpr unsigned char kMethodDeflate = 8;
// Negative window bits give raw deflate, so the gzip header and trailer are written and parsed
// here, not by zlib.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

enum HeaderFlag : unsigned {
  kFlagHeaderCrc = 0x02,
  kFlagExtra = 0x04,
  kFlagName = 0x08,
  kFlagComment = 0x10,
  kFlagsReserved = 0xE0,
};

// Header of a member written here: deflate, no flags, time 0, no extra
// flags, system 11.
constexpr unsigned char kHeader[kHeaderSize] = {kMagic0, kMagic1, kMethodDeflate, 0, 0, 0, 0, 0, 0, 0x0B};

// Lowest byte first: 0x12345678 appends 0x78, 0x56, 0x34, 0x12.
void AppendLittleEndian32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// pos must not exceed data.size(), since the length test subtracts unsigned values.
bool StartsWithMagic(const std::string& data, std::size_t pos) {
  return data.size() - pos >= 2 && static_cast<unsigned char>(data[pos]) == kMagic0 &&
         static_cast<unsigned char>(data[pos + 1]) == kMagic1;
}

// Writes one gzip member.
class CGzipCompressor {
 public:
  std::string Compress(const std::string& data) {
    z_stream strm{};
    if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
      return {};
    std::string out(reinterpret_cast<const char*>(kHeader), kHeaderSize);
    const std::size_t bodyStart = out.size();
    // Room starts at deflateBound for the whole input and is doubled whenever it fills.
    out.resize(bodyStart + deflateBound(&strm, static_cast<uLong>(data.size())));

    const Bytef* in = reinterpret_cast<const Bytef*>(data.data());
    std::size_t left = data.size();
    std::size_t used = bodyStart;
    int ret = Z_OK;
    do {
      // avail_in is a uInt, so the input is handed over at most UINT_MAX bytes at a time.
      const std::size_t step = std::min<std::size_t>(left, UINT_MAX);
      strm.next_in = const_cast<Bytef*>(in);
      strm.avail_in = static_cast<uInt>(step);
      in += step;
      left -= step;
      // With Z_FINISH the inner loop repeats until deflate stops returning Z_OK, meaning the
      // stream has ended or failed; otherwise it repeats until this step's input is used.
      const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      do {
        if (used == out.size()) out.resize(out.size() * 2);
        const std::size_t room = std::min<std::size_t>(out.size() - used, UINT_MAX);
        strm.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
        strm.avail_out = static_cast<uInt>(room);
        ret = deflate(&strm, flush);
        used += room - strm.avail_out;
      } while (ret == Z_OK && (strm.avail_in != 0 || flush == Z_FINISH));
    } while (left != 0 && ret == Z_OK);
    deflateEnd(&strm);
    if (ret != Z_STREAM_END) return {};
    out.resize(used);
    // The trailer holds the CRC-32 of the uncompressed data, then its length cut to 32 bits.
    AppendLittleEndian32(
        out, static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    AppendLittleEndian32(out, static_cast<std::uint32_t>(data.size()));
    return out;
  }
};

// Reads concatenated gzip members.
class CGzipDecompressor {
 public:
  explicit CGzipDecompressor(const std::string& data) : m_in(data) {}

  // Only going over kMaxInflatedSize, or running out of memory, empties the result; any other stop
  // returns what the earlier members and the stopping one inflated.
  std::string Decompress() {
    z_stream strm{};
    if (inflateInit2(&strm, kRawWindowBits) != Z_OK) return {};
    detail::InflateOutput out;
    bool overLimit = false;
    while (SkipHeader()) {
      // The CRC of each member covers only the output it added from here on.
      const std::size_t memberStart = out.size();
      strm.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(m_in.data() + m_pos));
      strm.avail_in = static_cast<uInt>(std::min<std::size_t>(m_in.size() - m_pos, UINT_MAX));
      const int ret = detail::InflateAppend(strm, out, kMaxInflatedSize);
      if (ret == Z_MEM_ERROR) overLimit = true;
      if (ret != Z_STREAM_END) break;
      // Input that inflate did not consume is still unread, so the trailer starts here.
      m_pos = m_in.size() - strm.avail_in;
      if (m_in.size() - m_pos < kTrailerSize) break;
      const std::uint32_t crc = static_cast<std::uint32_t>(
          crc32_z(0L, reinterpret_cast<const Bytef*>(out.data() + memberStart), out.size() - memberStart));
      if (ReadLittleEndian32(m_pos) != crc) break;
      m_pos += kTrailerSize;  // the stored length is not compared
      // Anything after the last member that is not a member is ignored.
      if (!StartsWithMagic(m_in, m_pos)) break;
      // A reset keeps the raw window setting for the next member.
      inflateReset(&strm);
    }
    inflateEnd(&strm);
    if (overLimit) return {};
    return out.Take();
  }

 private:
  // Steps over one member header; false when it is damaged or cut short.
  bool SkipHeader() {
    if (m_in.size() - m_pos < kHeaderSize || !StartsWithMagic(m_in, m_pos)) return false;
    const unsigned char method = Byte(m_pos + 2);
    const unsigned flags = Byte(m_pos + 3);
    // Members with another method, or with any reserved flag bit set, are rejected.
    if (method != kMethodDeflate || (flags & kFlagsReserved) != 0) return false;
    m_pos += kHeaderSize;
    if (flags & kFlagExtra) {
      if (m_in.size() - m_pos < 2) return false;
      // The extra-field length is two bytes, low first: bytes 0x05 0x01 give 261.
      const std::size_t length = Byte(m_pos) | (std::size_t{Byte(m_pos + 1)} << 8);
      m_pos += 2;
      if (m_in.size() - m_pos < length) return false;
      m_pos += length;
    }
    // The name comes before the comment, and each is ended by a zero byte.
    for (const unsigned zeroEnded : {kFlagName, kFlagComment}) {
      if (flags & zeroEnded) {
        const std::size_t zero = m_in.find('\0', m_pos);
        if (zero == std::string::npos) return false;
        m_pos = zero + 1;
      }
    }
    // The header CRC is stepped over, not checked.
    if (flags & kFlagHeaderCrc) {
      if (m_in.size() - m_pos < 2) return false;
      m_pos += 2;
    }
    return true;
  }

  unsigned char Byte(std::size_t pos) const { return static_cast<unsigned char>(m_in[pos]); }

  std::uint32_t ReadLittleEndian32(std::size_t pos) const {
    return Byte(pos) | (std::uint32_t{Byte(pos + 1)} << 8) | (std::uint32_t{Byte(pos + 2)} << 16) |
           (std::uint32_t{Byte(pos + 3)} << 24);
  }

  // A reference: the decompressor must not outlive the string it reads.
  const std::string& m_in;
  std::size_t m_pos = 0;
};

}  // namespace

std::string GzipCompressString(const std::string& data) { return CGzipCompressor().Compress(data); }

std::string GzipDecompressString(const std::string& data) {
  // Empty input, or input without the gzip magic, comes back unchanged.
  if (!StartsWithMagic(data, 0)) return data;
  return CGzipDecompressor(data).Decompress();
}

}  // namespace orvane
