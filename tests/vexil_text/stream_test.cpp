/*
 * Tests of the binary stream wrappers over standard streams. dump writes a four-byte length, least
 * significant byte first, followed by the bytes. size counts the bytes from the write position to
 * the end. A writer and a reader built on one binary_stream work through the same underlying
 * stream. get copies no more than the buffer holds, and a recording_sink counts reported checks.
 */
#include "vexil/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "recording_sink.h"

namespace {

using vexil_text_test::recording_sink;
using vexil_text_test::reports_per_check;

// Builds a byte string from small integers so expectations can hold zero bytes.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

TEST(BinaryStream, DumpWritesALengthPrefixedBlock) {
  std::ostringstream stream;
  vexil::binary_writer writer(stream);
  const unsigned char three[] = {1, 2, 3};
  recording_sink sink;
  writer.dump(three, 3);
  // Length 3 becomes 03 00 00 00, then the three bytes follow.
  EXPECT_EQ(stream.str(), bytes({3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(sink.reports(), 0u);

  std::string large(300, 'x');
  writer.dump(reinterpret_cast<const unsigned char*>(large.data()), 300);
  // 300 is 0x12C, so the prefix after the first block's seven bytes is 2C 01 00 00.
  EXPECT_EQ(stream.str().substr(7, 4), bytes({0x2C, 0x01, 0, 0}));
  EXPECT_EQ(stream.str().size(), 7u + 4u + 300u);
}

TEST(BinaryStream, DumpOfNothingIsReportedAndWritesAnEmptyBlock) {
  recording_sink sink;
  std::ostringstream stream;
  vexil::binary_writer writer(stream);
  const unsigned char one[] = {9};
  // A size of 0 is reported, and only a zero length prefix is written.
  writer.dump(one, 0);
  EXPECT_EQ(stream.str(), bytes({0, 0, 0, 0}));
  EXPECT_EQ(sink.reports(), reports_per_check);

  writer.dump(nullptr, 4);  // reported twice; nothing read through the null pointer
  EXPECT_EQ(stream.str(), bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  // One report from the empty dump plus two for the null pointer makes three.
  EXPECT_EQ(sink.reports(), 3 * reports_per_check);
  if (reports_per_check) {
    EXPECT_TRUE(sink.mentions(L"pointer && size"));
    EXPECT_TRUE(sink.mentions(L"blob || !size()"));
  }
}

TEST(BinaryStream, SizeCountsWhatLiesBehindTheWritePosition) {
  std::stringstream stream;
  vexil::binary_writer writer(stream);
  stream.write("0123456789", 10);
  // After writing ten bytes the position is at the end, so 0 remains. Seeking to 4 leaves 10 - 4 =
  // 6. Seeking to end - 3 leaves 3. Stepping one further, to 8, leaves 2.
  EXPECT_EQ(writer.size(), 0);
  writer.seek(std::streampos(4));
  EXPECT_EQ(writer.size(), 6);
  EXPECT_EQ(stream.tellp(), std::streampos(4));
  writer.seek(-3, vexil::seek_end);
  EXPECT_EQ(writer.size(), 3);
  writer.seek(1, vexil::seek_current);
  EXPECT_EQ(writer.size(), 2);

  stream.setstate(std::ios_base::failbit);
  // A stream in a failed state reports a size of 0.
  EXPECT_EQ(writer.size(), 0);
}

TEST(BinaryStream, WriterAndReaderWorkThroughTheSidesOfOneStream) {
  std::stringstream io;
  const vexil::binary_stream stream(io);
  vexil::binary_writer writer(stream);
  const unsigned char data[] = {'a', 'b'};
  writer.dump(data, 2);
  EXPECT_EQ(io.str(), bytes({2, 0, 0, 0, 'a', 'b'}));

  vexil::binary_reader reader(stream);
  // Skips the four length bytes so the next read starts at "ab".
  reader.seek(4, vexil::seek_begin);
  EXPECT_FALSE(reader.eof());
  char buffer[8] = {};
  stream.get(buffer, sizeof buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  // Reading exactly the two remaining bytes does not set eof; only the later read that finds
  // nothing does.
  EXPECT_FALSE(reader.eof());
  stream.get(buffer, sizeof buffer, 1);  // nothing remains
  EXPECT_TRUE(reader.eof());
}

TEST(BinaryStream, GetNeverWritesPastTheBuffer) {
  std::stringstream io("abcdefghij");
  const vexil::binary_stream stream(io);
  char buffer[8];
  std::fill(buffer, buffer + 8, '#');
  // The buffer size 4 limits the copy to "abcd", though 10 were asked for; the rest of the buffer
  // is untouched.
  stream.get(buffer, 4, 10);
  EXPECT_EQ(std::string(buffer, 8), "abcd####");

  vexil::binary_writer writer(stream);
  std::fill(buffer, buffer + 8, '#');
  writer.get(buffer, 3, 10);
  // The writer reads the same underlying stream, so it continues at "efg".
  EXPECT_EQ(std::string(buffer, 8), "efg#####");
  writer.get(buffer, 8, 100);  // stops at the end of the data, state untouched
  EXPECT_EQ(std::string(buffer, 3), "hij");
  EXPECT_TRUE(io.good());
}

}  // namespace
