/*
 * Maps the library's seek directions onto standard ones and implements positioning, reading and
 * length-prefixed block writing for three wrappers over the standard stream held in m_stream.
 * binary_stream and binary_writer move the put position, while binary_reader moves the get
 * position. Reads are capped by the caller's buffer size. dump writes a four-byte count followed
 * by the bytes.
 */
#include "vexil/stream.h"

#include <algorithm>

#include "vexil/binary_blob.h"
#include "vexil/runtime/check.h"

namespace vexil {

namespace {

// Any value other than seek_current or seek_end, an unknown one included, counts from the
// beginning.
std::ios_base::seekdir direction_of(int direction) {
  switch (direction) {
    case seek_current:
      return std::ios_base::cur;
    case seek_end:
      return std::ios_base::end;
    default:
      return std::ios_base::beg;
  }
}

// Never more than the buffer holds.
std::streamsize bounded(unsigned int size, int count) {
  // Example: a buffer of 8 with a count of 20 reads 8 symbols, and a count of -1 reads none.
  return count <= 0 ? 0 : std::min<std::streamsize>(count, size);
}

}  // namespace

void binary_stream::seek(const std::streampos& position) { m_stream->seekp(position); }

void binary_stream::seek(long offset, int direction) { m_stream->seekp(offset, direction_of(direction)); }

void binary_stream::get(char* buffer, unsigned int size, int count) const {
  m_stream->read(buffer, bounded(size, count));
}

void binary_writer::seek(const std::streampos& position) { m_stream->seekp(position); }

void binary_writer::seek(long offset, int direction) { m_stream->seekp(offset, direction_of(direction)); }

// Gives the bytes from the current put position to the end, not the whole length: at position 10
// of a 30-byte stream the result is 20. The position is restored before returning, and a failed
// tellp gives 0.
int binary_writer::size() const {
  const std::streampos position = m_stream->tellp();
  if (position == std::streampos(-1)) return 0;
  m_stream->seekp(0, std::ios_base::end);
  const std::streampos end = m_stream->tellp();
  m_stream->seekp(position);
  return end == std::streampos(-1) ? 0 : static_cast<int>(end - position);
}

void binary_writer::dump(const unsigned char* pointer, const unsigned int size) {
  VEXIL_CHECK_TEXT(pointer && size, L"pointer && size", VEXIL_MESSAGE_INVALID_PARAMETER);
  const binary_blob<fake_allocator<unsigned char>> bytes(pointer, size);
  // Nothing is read through a null pointer: it goes out as an empty block.
  const std::uint32_t count = bytes.data() ? static_cast<std::uint32_t>(bytes.size()) : 0;
  // The count goes out low byte first whatever the host order, so 300 is written as 2C 01 00 00.
  const char prefix[4] = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                          static_cast<char>((count >> 16) & 0xFF), static_cast<char>((count >> 24) & 0xFF)};
  m_stream->write(prefix, sizeof prefix);
  if (count) m_stream->write(reinterpret_cast<const char*>(bytes.data()), count);
}

// Reads through the stream buffer itself, so the stream's state flags are not set by this read;
// with no buffer nothing is read.
void binary_writer::get(char* buffer, unsigned int size, int count) const {
  if (std::streambuf* bytes = m_stream->rdbuf()) bytes->sgetn(buffer, bounded(size, count));
}

void binary_reader::seek(const std::streampos& position) { m_stream->seekg(position); }

void binary_reader::seek(long offset, int direction) { m_stream->seekg(offset, direction_of(direction)); }

}  // namespace vexil
