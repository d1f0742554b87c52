// zlib and gzip payloads: round trips, the exact empty stream, damaged and
// foreign input, and the bound on inflated output.

#include "common/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Records the largest single allocation while a test asks for it. The
// replacements pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Only allocations made while this flag is set count toward g_largest. The fixture sets it in
// SetUp and clears it in TearDown, so other tests leave no record.
std::atomic<bool> g_tracking{false};
// Largest size passed to operator new since the last reset. The limit tests store 0 again right
// before the calls under test, so building their input does not count.
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Replaces the global operator new for the whole test binary. The array form below funnels into
// it, and every delete form hands the pointer to free.
void* operator new(std::size_t size) {
  if (g_tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // Raises g_largest to size unless a larger value is already there. On failure
    // compare_exchange_weak reloads seen, so with seen=100, size=300 and a concurrent store of
    // 500, the loop ends with 500 kept.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, so a zero request asks for one byte; operator new must return a
  // non-null pointer or throw.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Storage came from malloc, so every delete form must release it with free; the sized forms ignore
// the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Each int is truncated to char, so values above 127 can be written in a braced list.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Text that compresses like a real answer, and noise that does not.
std::string Text(std::size_t size) {
  std::string text;
  // Repeats "candle N;" with N = i*7919 mod 100003, so the numbers vary but the words recur and
  // deflate shrinks it; i=1 gives "candle 7919;". The loop may overshoot, and resize trims to
  // exactly size.
  for (int i = 0; text.size() < size; ++i) text += "candle " + std::to_string(i * 7919 % 100003) + ";";
  text.resize(size);
  return text;
}

std::string Noise(std::size_t size) {
  std::string noise(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    // A linear congruential generator with a fixed seed gives the same bytes on every run. Taking
    // the top byte of the 32-bit state avoids the short cycles of its low bits, so deflate finds
    // little to remove.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return noise;
}

// Built once on first use and shared by both round-trip tests, so the 1 MiB text is not rebuilt.
// Sizes run from empty and one byte, through lengths either side of 16000, to 1 MiB of text and
// 70000 noise bytes.
const std::vector<std::string>& Payloads() {
  static const std::vector<std::string> payloads = {
      "", "a", Text(100), Text(16000), Text(16001), Text(1 << 20), Noise(70000),
  };
  return payloads;
}

TEST(CompressionTest, ZlibRoundTrips) {
  for (const std::string& data : Payloads()) {
    SCOPED_TRACE(data.size());
    const std::string packed = orvane::CompressString(data);
    // Even empty input must produce bytes, because empty data still compresses to a complete
    // stream (see the eight-byte test).
    ASSERT_FALSE(packed.empty());
    // CompressedSize must predict exactly the length that CompressString produced for the same
    // data.
    EXPECT_EQ(orvane::CompressedSize(data.data(), static_cast<int>(data.size())), static_cast<int>(packed.size()));
    EXPECT_EQ(orvane::DecompressString(packed), data);
    int error = 0;
    EXPECT_EQ(orvane::DecompressStringEx(packed, &error), data);
    // The Ex variant reports zlib's own return code, and a clean stream ends with Z_STREAM_END.
    EXPECT_EQ(error, Z_STREAM_END);
    EXPECT_EQ(orvane::DecompressedSize(packed.data(), static_cast<int>(packed.size())), static_cast<int>(data.size()));

    // Into a buffer of exactly the right size.
    std::string out(data.size(), '\0');
    int length = static_cast<int>(out.size());
    // length is in and out: it holds the capacity on entry and the bytes produced on return. Here
    // the buffer is an exact fit, which must succeed.
    EXPECT_TRUE(orvane::DecompressBuffer(packed.data(), static_cast<int>(packed.size()), out.data(), &length, false));
    EXPECT_EQ(length, static_cast<int>(data.size()));
    EXPECT_EQ(out, data);

    // What other zlib users make inflates too.
    uLongf size = compressBound(data.size());
    // compressBound gives the worst-case size, so one compress2 call at level 1 always fits. This
    // checks that decoding does not depend on CompressString's own settings.
    std::string foreign(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(foreign.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), 1),
              Z_OK);
    // compress2 set size to the bytes it actually wrote. Without this trim, zero bytes would trail
    // the stream.
    foreign.resize(size);
    EXPECT_EQ(orvane::DecompressString(foreign), data);
  }
}

TEST(CompressionTest, GzipRoundTrips) {
  for (const std::string& data : Payloads()) {
    SCOPED_TRACE(data.size());
    const std::string member = orvane::GzipCompressString(data);
    // The ten-byte header plus the eight-byte trailer make 18 the least a member can be, even for
    // empty data.
    ASSERT_GE(member.size(), 18u);
    // The first ten bytes must match this fixed header for every payload.
    EXPECT_EQ(member.substr(0, 10), Bytes({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x0B}));
    EXPECT_EQ(orvane::GzipDecompressString(member), data);
  }
}

TEST(CompressionTest, EmptyInputIsACompleteEightByteStream) {
  const std::string empty = orvane::CompressString("");
  // The exact bytes pin down the encoding of empty input, beyond a round trip.
  EXPECT_EQ(empty, Bytes({0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  int error = 0;
  EXPECT_EQ(orvane::DecompressStringEx(empty, &error), "");
  EXPECT_EQ(error, Z_STREAM_END);
  int length = -1;
  // With no input and a null output buffer the call still succeeds and overwrites the -1 sentinel
  // with 0.
  EXPECT_TRUE(orvane::DecompressBuffer("", 0, nullptr, &length, true));
  EXPECT_EQ(length, 0);
}

TEST(CompressionTest, TruncatedZlibStreamGivesNothing) {
  const std::string data = Text(100000);
  const std::string packed = orvane::CompressString(data);
  // The cut points fall inside the two-byte header, in the middle of the data, just before the
  // four-byte checksum, and one byte short.
  for (std::size_t keep : {std::size_t{1}, std::size_t{2}, packed.size() / 2, packed.size() - 4, packed.size() - 1}) {
    SCOPED_TRACE(keep);
    const std::string cut = packed.substr(0, keep);
    EXPECT_EQ(orvane::DecompressString(cut), "");
    int error = 0;
    EXPECT_EQ(orvane::DecompressStringEx(cut, &error), "");
    // Truncation must report Z_BUF_ERROR, which tells input that ran out apart from damaged input
    // (Z_DATA_ERROR in the next test).
    EXPECT_EQ(error, Z_BUF_ERROR);
    EXPECT_EQ(orvane::DecompressedSize(cut.data(), static_cast<int>(cut.size())), 0);
  }
}

TEST(CompressionTest, CorruptOrDictionaryStreamsFailAsDataErrors) {
  std::string corrupt = orvane::CompressString(Text(5000));
  // A bit flip in the middle alone might still decode. The flip in the last byte also spoils the
  // checksum, so either way the stream fails as a data error.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  corrupt[corrupt.size() - 1] = static_cast<char>(corrupt[corrupt.size() - 1] ^ 0x01);  // checksum too
  int error = 0;
  EXPECT_EQ(orvane::DecompressStringEx(corrupt, &error), "");
  EXPECT_EQ(error, Z_DATA_ERROR);

  // A stream made with a preset dictionary.
  z_stream strm{};
  ASSERT_EQ(deflateInit(&strm, 9), Z_OK);
  const std::string dictionary = "candle open high low close";
  // inflate would stop and ask for this dictionary. The decompressor has none to give, and the
  // test expects that case to come back as Z_DATA_ERROR.
  deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>(dictionary.data()), dictionary.size());
  const std::string data = "candle candle close";
  // 256 bytes is ample for 19 input bytes, so one deflate call with Z_FINISH completes the stream.
  std::string packed(256, '\0');
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  strm.avail_in = data.size();
  strm.next_out = reinterpret_cast<Bytef*>(packed.data());
  strm.avail_out = packed.size();
  ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
  // total_out is the count of bytes deflate wrote, so packed keeps only the stream.
  packed.resize(strm.total_out);
  deflateEnd(&strm);
  EXPECT_EQ(orvane::DecompressStringEx(packed, &error), "");
  EXPECT_EQ(error, Z_DATA_ERROR);
  EXPECT_EQ(orvane::DecompressedSize(packed.data(), static_cast<int>(packed.size())), 0);
}

TEST(CompressionTest, BuffersThatAreTooSmallAreRefused) {
  const std::string data = Text(50000);
  const std::string packed = orvane::CompressString(data);

  // One byte short of the inflated size must be refused, not filled with a truncated result.
  std::string out(data.size() - 1, '\0');
  int length = static_cast<int>(out.size());
  EXPECT_FALSE(orvane::DecompressBuffer(packed.data(), static_cast<int>(packed.size()), out.data(), &length, false));

  // One byte less than CompressString's output for the same data must also be refused.
  std::string small(packed.size() - 1, '\0');
  length = static_cast<int>(small.size());
  EXPECT_FALSE(orvane::CompressBuffer(data.data(), static_cast<int>(data.size()), small.data(), &length, false));
}

TEST(CompressionTest, PayloadOfNeitherKindPassesThroughBoth) {
  // The receive path tries zlib first, then gzip, and keeps what comes back.
  for (const std::string& payload :
       {std::string("plain protobuf bytes"), Bytes({0x08, 0xF3, 0x01}), std::string(1, '\x1F'), std::string()}) {
    // Input that is not zlib gives empty text, while the gzip decoder hands the same input back
    // unchanged, so the receive path can keep the payload.
    EXPECT_EQ(orvane::DecompressString(payload), "");
    EXPECT_EQ(orvane::GzipDecompressString(payload), payload);
  }
  // A zlib stream is not gzip data either.
  const std::string packed = orvane::CompressString("abc");
  // A zlib header does not match the gzip header, so the stream is handed back untouched.
  EXPECT_EQ(orvane::GzipDecompressString(packed), packed);
}

TEST(CompressionTest, ConcatenatedGzipMembersDecodeJoined) {
  const std::string first = Text(3000);
  const std::string second = "second member";
  EXPECT_EQ(orvane::GzipDecompressString(orvane::GzipCompressString(first) + orvane::GzipCompressString(second)),
            first + second);
  // Members are inflated one after another and their outputs joined; an empty member adds nothing.
  EXPECT_EQ(orvane::GzipDecompressString(orvane::GzipCompressString("") + orvane::GzipCompressString(second)), second);
}

TEST(CompressionTest, GzipDamageKeepsWhatCameBefore) {
  const std::string first = "first";
  const std::string second = Text(2000);
  const std::string one = orvane::GzipCompressString(first);
  const std::string two = orvane::GzipCompressString(second);

  // A wrong CRC-32 stops after the member's data.
  std::string badCrc = two;
  // The trailer is the CRC-32 and then the length, four bytes each, so size-8 is the first CRC
  // byte. Data already inflated is kept and decoding stops there, so the member appended in badCrc
  // + one is dropped.
  badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 0xFF);
  EXPECT_EQ(orvane::GzipDecompressString(badCrc), second);
  EXPECT_EQ(orvane::GzipDecompressString(badCrc + one), second);

  // A second member cut short, or with a bad header, leaves the first.
  EXPECT_EQ(orvane::GzipDecompressString(one + two.substr(0, 5)), first);
  std::string badMethod = two;
  // Byte 2 is the compression method, and 7 is not deflate.
  badMethod[2] = 7;
  EXPECT_EQ(orvane::GzipDecompressString(one + badMethod), first);

  // Bytes after the last member that are not a member are ignored.
  EXPECT_EQ(orvane::GzipDecompressString(one + "trailing"), first);
}

// A member with every optional header field: extra, name, comment, header CRC.
std::string MemberWithOptionalFields(const std::string& data) {
  // Keeps the ten-byte header with its flag byte changed, adds the optional fields in the order
  // gzip requires, and then appends the original deflate data and trailer.
  const std::string plain = orvane::GzipCompressString(data);
  std::string member = plain.substr(0, 10);
  member[3] = 0x02 | 0x04 | 0x08 | 0x10;
  // The extra field is a two-byte little-endian length, 5 here, followed by that many bytes.
  member += Bytes({5, 0}) + "extra";
  member += std::string("name.bin") + '\0';
  member += std::string("a comment") + '\0';
  // The header CRC here does not match the header. The test passes only if the reader skips these
  // two bytes without checking them.
  member += Bytes({0x12, 0x34});
  return member + plain.substr(10);
}

TEST(CompressionTest, GzipHeaderFieldsAreSkipped) {
  EXPECT_EQ(orvane::GzipDecompressString(MemberWithOptionalFields("payload")), "payload");
}

TEST(CompressionTest, GzipHeadersThatAreDamagedAreRefused) {
  const std::string member = orvane::GzipCompressString("payload");
  std::string reserved = member;
  // 0x20 is one of the reserved flag bits.
  reserved[3] = 0x20;
  std::string method = member;
  method[2] = 9;

  const std::string header = member.substr(0, 10);
  std::string extraFlag = header;
  extraFlag[3] = 0x04;
  std::string nameFlag = header;
  nameFlag[3] = 0x08;
  std::string crcFlag = header;
  crcFlag[3] = 0x02;

  // Each entry ends or breaks inside the first header, so there is no earlier output to keep.
  // Unlike foreign data, which is handed back, the result must be empty.
  const std::vector<std::string> refused = {
      reserved,
      method,
      header.substr(0, 9),
      extraFlag,                                // ends before the extra length
      extraFlag + Bytes({1}),                   // ... inside it
      extraFlag + Bytes({0xFF, 0xFF}) + "abc",  // ends inside the extra field
      nameFlag + "no terminator",               // ends inside the name
      crcFlag + Bytes({0x12}),                  // ends inside the header CRC
  };
  for (const std::string& data : refused) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(orvane::GzipDecompressString(data), "");
  }
}

// Deflate data of many zeros in little space: blocks of zeros that each end
// on a byte boundary after a full flush can be repeated at will; an empty
// final block ends the data.
std::string FlushedZeros(std::size_t count, int flush) {
  z_stream strm{};
  // Negative window bits give raw deflate with no zlib header or trailer, so the pieces can be
  // concatenated and wrapped by hand.
  EXPECT_EQ(deflateInit2(&strm, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(count, '\0');
  // The 64 spare bytes leave room for the flush marker, so a single deflate call fits all the
  // output.
  std::string out(deflateBound(&strm, count) + 64, '\0');
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  strm.avail_in = zeros.size();
  strm.next_out = reinterpret_cast<Bytef*>(out.data());
  strm.avail_out = out.size();
  // Z_FULL_FLUSH returns Z_OK and leaves the data byte-aligned with its history reset, so the
  // copies can be repeated. Z_FINISH returns Z_STREAM_END after writing the final block.
  EXPECT_EQ(deflate(&strm, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  // avail_out is the unused space left, so this trims out to the bytes written.
  out.erase(out.size() - strm.avail_out);
  deflateEnd(&strm);
  return out;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Zeros {
  std::string zlib;
  std::string gzip;
};

// mebibytes MiB and extra bytes of zeros as a zlib stream and a gzip member.
Zeros PackedZeros(std::size_t mebibytes, std::size_t extra) {
  // One compressed MiB is made once and repeated. Each copy stands alone after the full flush, so
  // their concatenation describes mebibytes MiB of zeros without ever inflating them here.
  const std::string mib = FlushedZeros(kMiB, Z_FULL_FLUSH);
  std::string raw;
  raw.reserve(mib.size() * mebibytes + 64);
  for (std::size_t i = 0; i < mebibytes; ++i) raw += mib;
  // The extra part closes the data with a final block; with extra = 0 that block is empty.
  raw += FlushedZeros(extra, Z_FINISH);

  // A zero buffer large enough for both the per-MiB checksum and the extra piece.
  const std::string zeros(std::max(kMiB, extra), '\0');
  const auto* z = reinterpret_cast<const Bytef*>(zeros.data());
  // Checksums of the whole output combine per-MiB checksums instead of hashing a gibibyte. For 2
  // MiB this is combine(combine(start, A, 2^20), A, 2^20), with A the checksum of one MiB.
  const uLong adlerMiB = adler32(adler32(0L, nullptr, 0), z, kMiB);
  const uLong crcMiB = crc32(0L, z, kMiB);
  // The Adler-32 of no bytes is its starting value, and the CRC starts at 0.
  uLong adler = adler32(adler32(0L, nullptr, 0), z, 0);
  uLong crc = 0;
  for (std::size_t i = 0; i < mebibytes; ++i) {
    adler = adler32_combine(adler, adlerMiB, kMiB);
    crc = crc32_combine(crc, crcMiB, kMiB);
  }
  adler = adler32_combine(adler, adler32(adler32(0L, nullptr, 0), z, extra), extra);
  crc = crc32_combine(crc, crc32(0L, z, extra), extra);

  Zeros packed;
  // The same two-byte zlib header as the eight-byte empty stream, then the raw deflate data.
  packed.zlib = Bytes({0x78, 0xDA}) + raw;
  // zlib stores the Adler-32 big-endian, so the shifts run from 24 down to 0.
  for (int shift = 24; shift >= 0; shift -= 8) packed.zlib.push_back(static_cast<char>((adler >> shift) & 0xFF));
  packed.gzip = Bytes({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x0B}) + raw;
  // The gzip length field holds the size mod 2^32. For 1024 MiB that is 2^30, which fits, and the
  // mask keeps any larger sum in range.
  const uLong length = static_cast<uLong>((mebibytes * kMiB + extra) & 0xFFFFFFFFu);
  for (uLong value : {crc, length})
    for (int shift = 0; shift <= 24; shift += 8) packed.gzip.push_back(static_cast<char>((value >> shift) & 0xFF));
  return packed;
}

class InflateLimitTest : public ::testing::Test {
 protected:
  // Resets the maximum and starts tracking before each limit test.
  void SetUp() override {
    g_largest.store(0);
    g_tracking.store(true);
  }
  // Stops tracking, so later tests' allocations are not recorded.
  void TearDown() override { g_tracking.store(false); }

  // The most that inflating may allocate in one piece: the limit, the byte
  // that shows a longer stream and a terminator.
  static constexpr std::size_t kAllowed = orvane::kMaxInflatedSize + 2;
};

TEST_F(InflateLimitTest, GibibyteBombIsRefusedWithinTheLimit) {
  const Zeros bomb = PackedZeros(1024, 0);
  // Building the bomb allocates on its own, so the maximum is reset to count only the decoders
  // below.
  g_largest.store(0);
  int error = 0;
  EXPECT_EQ(orvane::DecompressStringEx(bomb.zlib, &error), "");
  // Output past the limit is reported as Z_MEM_ERROR.
  EXPECT_EQ(error, Z_MEM_ERROR);
  EXPECT_EQ(orvane::DecompressString(bomb.zlib), "");
  EXPECT_EQ(orvane::DecompressedSize(bomb.zlib.data(), static_cast<int>(bomb.zlib.size())), 0);
  EXPECT_EQ(orvane::GzipDecompressString(bomb.gzip), "");
  // No single allocation may exceed kAllowed, so the decoders must stop growing their output
  // rather than reserve the whole gibibyte.
  EXPECT_LE(g_largest.load(), kAllowed);
}

TEST_F(InflateLimitTest, OutputUpToTheLimitIsAccepted) {
  // The limit must be whole MiB so that PackedZeros can reach it exactly with extra = 0.
  static_assert(orvane::kMaxInflatedSize % kMiB == 0);
  const std::size_t mebibytes = orvane::kMaxInflatedSize / kMiB;

  const Zeros exact = PackedZeros(mebibytes, 0);
  EXPECT_EQ(orvane::DecompressString(exact.zlib), std::string(orvane::kMaxInflatedSize, '\0'));
  EXPECT_EQ(orvane::DecompressedSize(exact.zlib.data(), static_cast<int>(exact.zlib.size())),
            static_cast<int>(orvane::kMaxInflatedSize));
  EXPECT_EQ(orvane::GzipDecompressString(exact.gzip).size(), orvane::kMaxInflatedSize);

  // One byte more than the limit.
  const Zeros over = PackedZeros(mebibytes, 1);
  EXPECT_EQ(orvane::DecompressString(over.zlib), "");
  EXPECT_EQ(orvane::DecompressedSize(over.zlib.data(), static_cast<int>(over.zlib.size())), 0);
  EXPECT_EQ(orvane::GzipDecompressString(over.gzip), "");
  // Two members that only together pass the limit are refused too.
  EXPECT_EQ(orvane::GzipDecompressString(exact.gzip + orvane::GzipCompressString("z")), "");
}

}  // namespace
