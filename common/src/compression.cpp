/*
 * Wraps zlib for whole buffers and strings. CompressBuffer deflates in fixed chunks, either into
 * the caller's buffer or, in size-only mode, only counting bytes. DecompressBuffer inflates the
 * same two ways under a cap of kMaxInflatedSize. CompressString measures first and then writes,
 * while DecompressStringEx goes through InflateAppend, which grows one output string as it
 * inflates.
 */
#include "common/compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "check.h"
#include "inflate_append.h"

namespace orvane {

namespace {

// Bytes of scratch output per deflate or inflate call, and the most input handed to deflate per
// outer step.
constexpr int kChunk = 16000;
constexpr int kLevel = 9;
// Positive window bits make zlib write and expect its own header and checksum around the deflate
// data.
constexpr int kZlibWindowBits = 15;
constexpr int kMemLevel = 8;

const Bytef* AsBytes(const void* p) { return static_cast<const Bytef*>(p); }

// A null source is allowed only with zero length.
bool ValidInput(const void* src, int length) { return length >= 0 && (src || length == 0); }

}  // namespace

// *outLength holds dest's capacity on entry and the compressed size on success; the result is also
// false when the output does not fit.
bool CompressBuffer(const void* src, int length, char* dest, int* outLength, bool sizeOnly) {
  if (!outLength || !ValidInput(src, length) || (!sizeOnly && (!dest || *outLength < 0))) return false;
  const std::size_t capacity = sizeOnly ? 0 : static_cast<std::size_t>(*outLength);

  z_stream strm{};
  if (deflateInit2(&strm, kLevel, Z_DEFLATED, kZlibWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;

  Bytef piece[kChunk];
  const Bytef* in = AsBytes(src);
  int left = length;
  std::size_t total = 0;
  bool fits = true;
  int ret = Z_OK;
  int flush = Z_NO_FLUSH;
  do {
    const int step = std::min(left, kChunk);
    strm.next_in = const_cast<Bytef*>(in);
    strm.avail_in = static_cast<uInt>(step);
    in += step;
    left -= step;
    // Only the last input step finishes the stream; zero-length input finishes on the first step
    // and still yields a complete, empty zlib stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      strm.next_out = piece;
      strm.avail_out = kChunk;
      ret = deflate(&strm, flush);
      ORVANE_CHECK(ret != Z_STREAM_ERROR);
      const std::size_t have = kChunk - strm.avail_out;
      if (!sizeOnly) {
        // Compared as capacity - total so the sum cannot wrap; total never exceeds capacity on
        // this path.
        if (have > capacity - total) {
          fits = false;
          break;
        }
        std::memcpy(dest + total, piece, have);
      }
      total += have;
    } while (strm.avail_out == 0);
    if (!fits) break;
    ORVANE_CHECK(strm.avail_in == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&strm);
  if (!fits || total > INT_MAX) return false;
  ORVANE_CHECK(ret == Z_STREAM_END);
  *outLength = static_cast<int>(total);
  return true;
}

// Runs the whole deflate without writing anything; 0 stands for failure.
int CompressedSize(const void* src, int length) {
  int size = 0;
  return CompressBuffer(src, length, nullptr, &size, true) ? size : 0;
}

bool DecompressBuffer(const void* src, int length, char* dest, int* outLength, bool sizeOnly) {
  if (!outLength || !ValidInput(src, length) || (!sizeOnly && (!dest || *outLength < 0))) return false;
  // Empty input counts as an empty result rather than a broken stream.
  if (length == 0) {
    *outLength = 0;
    return true;
  }
  // With dest, the usable room is the smaller of its capacity and the cap, so output longer than
  // either makes the call fail.
  const std::size_t capacity =
      sizeOnly ? kMaxInflatedSize : std::min(static_cast<std::size_t>(*outLength), kMaxInflatedSize);

  z_stream strm{};
  if (inflateInit(&strm) != Z_OK) return false;
  strm.next_in = const_cast<Bytef*>(AsBytes(src));
  strm.avail_in = static_cast<uInt>(length);

  Bytef piece[kChunk];
  std::size_t total = 0;
  bool ok = false;
  for (;;) {
    // Size-only passes count pieces of scratch; real passes write to dest.
    const uInt room = sizeOnly ? kChunk : static_cast<uInt>(capacity - total);
    strm.next_out = sizeOnly ? piece : reinterpret_cast<Bytef*>(dest) + total;
    strm.avail_out = room;
    const int ret = inflate(&strm, Z_NO_FLUSH);
    total += room - strm.avail_out;
    // Only size-only passes can go past the cap, since each of them hands inflate a full scratch
    // piece.
    if (total > capacity) break;
    if (ret == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Data and memory errors, a wanted dictionary, input that ends inside
    // the stream (room left over) and dest too small (no progress).
    if (ret != Z_OK || strm.avail_out != 0) break;
  }
  inflateEnd(&strm);
  if (!ok) return false;
  *outLength = static_cast<int>(total);
  return true;
}

int DecompressedSize(const void* src, int length) {
  int size = 0;
  return DecompressBuffer(src, length, nullptr, &size, true) ? size : 0;
}

// Data over INT_MAX bytes, or any failure of either pass, gives an empty string.
std::string CompressString(const std::string& data) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(data.size());
  const int size = CompressedSize(data.data(), length);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  int written = size;
  if (!CompressBuffer(data.data(), length, out.data(), &written, false)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string DecompressString(const std::string& data) { return DecompressStringEx(data, nullptr); }

// error receives a zlib code: inflateInit's when the start fails, otherwise InflateAppend's;
// Z_STREAM_END means success.
std::string DecompressStringEx(const std::string& data, int* error) {
  detail::InflateOutput out;
  z_stream strm{};
  int ret = inflateInit(&strm);
  if (ret == Z_OK) {
    strm.next_in = const_cast<Bytef*>(AsBytes(data.data()));
    // avail_in is a uInt, so longer input hands inflate only its first UINT_MAX bytes.
    strm.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
    ret = detail::InflateAppend(strm, out, kMaxInflatedSize);
    inflateEnd(&strm);
  }
  if (error) *error = ret;
  if (ret != Z_STREAM_END) return {};
  return out.Take();
}

}  // namespace orvane
