// The transport's line buffer: lines come out whole and unchanged however the
// stream is cut into reads, across growth and moves of the unread rest.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/line_buffer.h"

using gelvo::transport::line_buffer;

namespace {

// Lines of many lengths, some far beyond the buffer's first size.
std::vector<std::string> sample_lines() {
  std::vector<std::string> lines;
  const std::size_t lengths[] = {0, 1, 5, 100, 8095, 8096, 65535, 65536, 70000, 3, 300001, 2, 1 << 20, 17};
  char fill = 'a';
  for (std::size_t n : lengths) {
    std::string line;
    for (std::size_t i = 0; i < n; ++i) line += static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(fill)) % 26);
    lines.push_back(line);
    ++fill;
  }
  return lines;
}

// Feeds the stream in pieces of the given sizes (the last repeated) and takes
// out every whole line after each piece.
std::vector<std::string> split(const std::string& stream, const std::vector<std::size_t>& pieces) {
  line_buffer buffer;
  std::vector<std::string> out;
  std::size_t at = 0, next = 0;
  while (at < stream.size()) {
    const std::size_t n = std::min(pieces[std::min(next++, pieces.size() - 1)], stream.size() - at);
    std::memcpy(buffer.prepare(n), stream.data() + at, n);
    buffer.commit(n);
    at += n;
    for (;;) {
      const auto view = buffer.view();
      const auto end = view.find("\r\n");
      if (end == std::string_view::npos) break;
      out.emplace_back(view.substr(0, end));
      buffer.consume(end + 2);
    }
  }
  EXPECT_TRUE(buffer.empty());
  return out;
}

}  // namespace

TEST(LineBuffer, LinesSurviveAnyCutOfTheStream) {
  const auto lines = sample_lines();
  std::string stream;
  for (const auto& l : lines) stream += l + "\r\n";

  const struct {
    const char* name;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"single bytes then small reads", {1, 1, 1, 7}},
      {"the old read size", {8096}},
      {"a CR and its LF in separate reads", {1, 2, 3, 4, 5, 6, 8, 13, 4093}},
      {"large reads", {256 * 1024}},
      {"read sizes that do not divide the buffer", {65536 + 3, 100003}},
      {"the whole stream at once", {stream.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(stream, c.pieces), lines);
  }
}

TEST(LineBuffer, ClearEmptiesAndTheBufferIsUsableAgain) {
  line_buffer buffer;
  const std::string big(5 << 20, 'x');  // beyond what clear keeps
  std::memcpy(buffer.prepare(big.size()), big.data(), big.size());
  buffer.commit(big.size());
  buffer.consume(10);
  EXPECT_EQ(buffer.size(), big.size() - 10);
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.view(), "");

  std::memcpy(buffer.prepare(6), "ab\r\ncd", 6);
  buffer.commit(6);
  EXPECT_EQ(buffer.view(), "ab\r\ncd");
}
