#include "inflate_append.h"

#include <algorithm>
#include <climits>
#include <new>

namespace orvane::detail {

namespace {

// First guess of the output size from the input left: a payload of candles
// typically inflates to a few times its size; doubling covers the rest.
constexpr std::size_t kMinGrowth = 16 * 1024;
constexpr std::size_t kInputRatioGuess = 4;

}  // namespace

int InflateAppend(z_stream& strm, InflateOutput& out, std::size_t limit) {
  // One byte of room past the limit tells a stream that is too long from
  // one that ends exactly at it.
  const std::size_t ceiling = limit + 1;
  int ret = Z_OK;
  for (;;) {
    if (out.m_size == out.m_bytes.size()) {
      const std::size_t room = out.m_bytes.size();
      if (room >= ceiling) {
        ret = Z_MEM_ERROR;
        break;
      }
      const std::size_t guess = std::max<std::size_t>(std::size_t{strm.avail_in} * kInputRatioGuess, kMinGrowth);
      const std::size_t wanted = std::min(ceiling, std::max(room * 2, room + guess));
      try {
        // A fresh string allocates exactly what reserve asks for; growing one
        // in place may take up to twice its old size.
        std::string bigger;
        bigger.reserve(wanted);
        bigger.assign(out.m_bytes, 0, out.m_size);
        bigger.resize(wanted);
        out.m_bytes.swap(bigger);
      } catch (const std::bad_alloc&) {
        ret = Z_MEM_ERROR;
        break;
      }
    }
    const std::size_t room = std::min<std::size_t>(out.m_bytes.size() - out.m_size, UINT_MAX);
    strm.next_out = reinterpret_cast<Bytef*>(out.m_bytes.data() + out.m_size);
    strm.avail_out = static_cast<uInt>(room);
    ret = inflate(&strm, Z_NO_FLUSH);
    out.m_size += room - strm.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_NEED_DICT) {
      ret = Z_DATA_ERROR;
      break;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    // inflate returns with room left only when the input is used up.
    if (strm.avail_out != 0) {
      ret = Z_BUF_ERROR;
      break;
    }
  }
  if (ret == Z_STREAM_END && out.m_size > limit) ret = Z_MEM_ERROR;
  return ret;
}

}  // namespace orvane::detail
