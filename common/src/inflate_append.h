#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <zlib.h>

namespace orvane::detail {

// Inflated bytes gathered in one string whose every allocation is exactly
// the size asked for (and its terminator), so the limit on the output bounds
// the memory too.
class InflateOutput {
 public:
  const char* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_size; }
  // The bytes; leaves the object empty.
  std::string Take() {
    m_bytes.resize(m_size);
    m_size = 0;
    return std::move(m_bytes);
  }

 private:
  friend int InflateAppend(z_stream& strm, InflateOutput& out, std::size_t limit);

  // m_bytes.size() is the room; m_size of it is used.
  std::string m_bytes;
  std::size_t m_size = 0;
};

// Inflates what strm's input holds (strm initialised by the caller, for a zlib
// stream or raw deflate data) and appends the output to out in one pass,
// growing out as it goes but never past limit + 1 bytes. Returns
// Z_STREAM_END when the stream is complete; Z_BUF_ERROR when the input ends
// inside the stream; Z_DATA_ERROR for corrupt data or a stream that wants a
// preset dictionary; Z_MEM_ERROR for more than limit bytes in out, or when
// memory runs out. out keeps everything produced so far, also on failure.
int InflateAppend(z_stream& strm, InflateOutput& out, std::size_t limit);

}  // namespace orvane::detail
