#pragma once
// Binary views of standard byte streams: move a stream's position, read raw
// bytes, write a length-prefixed byte block, tell how many bytes lie behind
// the write position. They own nothing (the stream is the caller's and must
// outlive them), copies share the stream, and failures show only in the
// stream's own state.
//
// A block written by dump: the byte count as 4 bytes little-endian, then the bytes.

#include <cstdint>
#include <istream>
#include <ostream>

namespace vexil {

// Directions of the offset forms of seek.
enum seek_direction : int { seek_begin = 0, seek_current = 1, seek_end = 2 };

class binary_stream {
 public:
  explicit binary_stream(std::iostream& stream) noexcept : m_stream(&stream) {}

  // Move the write position of the output side.
  void seek(const std::streampos& position);
  void seek(long offset, int direction);
  // Reads count bytes, at most size, with the input side's read (which sets
  // end-of-file and fail when fewer arrive).
  void get(char* buffer, unsigned int size, int count) const;

  std::iostream& stream() const noexcept { return *m_stream; }

 private:
  std::iostream* m_stream;
};

class binary_writer {
 public:
  explicit binary_writer(std::ostream& stream) noexcept : m_stream(&stream) {}
  // The output side of the stream's iostream.
  explicit binary_writer(const binary_stream& stream) noexcept : m_stream(&stream.stream()) {}

  void seek(const std::streampos& position);
  void seek(long offset, int direction);
  // Bytes from the write position to the end; 0 at the end or on a failed stream. The position stays.
  int size() const;
  // One length-prefixed block. A null pointer or a size of 0 is reported as
  // a failed check; a null pointer is written as an empty block.
  void dump(const unsigned char* pointer, const unsigned int size);
  // Up to count bytes, at most size, straight from the stream's buffer; the stream's state is untouched.
  void get(char* buffer, unsigned int size, int count) const;

 private:
  std::ostream* m_stream;
};

class binary_reader {
 public:
  explicit binary_reader(std::istream& stream) noexcept : m_stream(&stream) {}
  // The input side of the stream's iostream.
  explicit binary_reader(const binary_stream& stream) noexcept : m_stream(&stream.stream()) {}

  // Move the read position.
  void seek(const std::streampos& position);
  void seek(long offset, int direction);
  bool eof() const { return m_stream->eof(); }

 private:
  std::istream* m_stream;
};

}  // namespace vexil
