/*
 * Checks how incoming bytes are cut into frames and how each frame is read. cut_frames takes the
 * bytes received so far, moves each whole frame into a queue and leaves any partial tail for the
 * next receive, or stops with garbage. classify_request, request_text and is_unsubscribe then read
 * the kind of one frame, its text at offset 20 and its flag at offset 4. Two helpers build
 * requests in both layouts with their length fields filled in.
 */
#include <gtest/gtest.h>

#include "dbc_requests.h"
#include "hex.h"

namespace quillon::dbc {
namespace {

using test::hex;

// A binary request of the given total length with a text at offset 20 and a flag at 4.
std::string binary_request(std::string_view text, std::size_t length, std::uint8_t flag = 0) {
  // Binary frames start with the mark bytes CD AB and carry their total length little-endian at
  // offsets 8 to 11. The text is cut to fit the frame, so a short frame holds only its first
  // letters.
  std::string f(length, '\0');
  f[0] = '\xCD';
  f[1] = '\xAB';
  f[4] = static_cast<char>(flag);
  for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  f.replace(20, std::min(text.size(), length - 20), text.substr(0, length - 20));
  return f;
}

std::string text_request(std::string_view head, std::size_t length) {
  std::string f(length, '\0');
  f.replace(0, head.size(), head);
  // Text frames start with their header text and carry their length little-endian at offsets 16 to
  // 19.
  for (int i = 0; i < 4; ++i) f[16 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return f;
}

struct CutCase {
  const char* name;
  std::vector<std::string> receives;
  std::vector<std::string> frames;  // queued after the last receive
  std::size_t left;                 // bytes still buffered
  cut_result result;
};

TEST(DbcCutter, CutsCompleteFramesAndKeepsTheRest) {
  const std::string a = text_request("DBCQSHdr0140", 60);
  const std::string b = binary_request("SBER", 44);
  const std::string big = binary_request("GAZP", 200);
  const std::string twelve = hex("CD AB 00 00 00 00 00 00 0C 00 00 00");
  // A text frame needs 20 bytes before its length is known, so 19 bytes wait. A prefix of either
  // mark waits, but a byte that breaks the mark is garbage. A length of zero or past 64 KiB is
  // garbage, while a 65536-byte frame waits for the rest of its bytes.
  const CutCase cases[] = {
      {"two frames in one receive", {a + b}, {a, b}, 0, cut_result::ok},
      {"one frame over two receives", {b.substr(0, 30), b.substr(30)}, {b}, 0, cut_result::ok},
      {"first part only", {b.substr(0, 30)}, {}, 30, cut_result::ok},
      {"a frame and a half", {a + b.substr(0, 5)}, {a}, 5, cut_result::ok},
      {"length field not yet complete", {a.substr(0, 19)}, {}, 19, cut_result::ok},
      {"200-byte binary request", {big}, {big}, 0, cut_result::ok},
      {"a 12-byte frame is still a frame", {twelve + b}, {twelve, b}, 0, cut_result::ok},
      {"one byte of each mark waits", {"D"}, {}, 1, cut_result::ok},
      {"two bytes of the text mark wait", {"DB"}, {}, 2, cut_result::ok},
      {"one byte of the binary mark waits", {"\xCD"}, {}, 1, cut_result::ok},
      {"garbage", {"GET / HTTP/1.0\r\n"}, {}, 16, cut_result::garbage},
      {"wrong third letter", {"DBX"}, {}, 3, cut_result::garbage},
      {"wrong second mark byte", {"\xCD\xAC"}, {}, 2, cut_result::garbage},
      {"garbage after a frame", {b + "xyz"}, {b}, 3, cut_result::garbage},
      {"zero length", {hex("CD AB 00 00 00 00 00 00 00 00 00 00")}, {}, 12, cut_result::garbage},
      {"longer than 64 KiB", {hex("CD AB 00 00 00 00 00 00 01 00 01 00")}, {}, 12, cut_result::garbage},
      {"exactly 64 KiB waits", {hex("CD AB 00 00 00 00 00 00 00 00 01 00")}, {}, 12, cut_result::ok},
  };
  // Receives are appended one at a time and the cutter runs after each one; only the last result
  // is checked.
  for (const CutCase& c : cases) {
    std::string input;
    std::deque<std::string> queued;
    cut_result result = cut_result::ok;
    for (const std::string& r : c.receives) {
      input += r;
      result = cut_frames(input, queued);
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(std::vector<std::string>(queued.begin(), queued.end()), c.frames) << c.name;
    // On garbage the bad bytes stay in the input, and any frames before them are still queued.
    EXPECT_EQ(input.size(), c.left) << c.name;
  }
}

TEST(DbcRequests, ClassifiesByHeaderAndTextAtOffset20) {
  struct Case {
    std::string frame;
    request_kind kind;
  } cases[] = {
      {binary_request("SBER", 20), request_kind::too_short},
      {text_request("DBCQSHdr0140", 20), request_kind::too_short},
      {text_request("DBCQSHdr0140", 172), request_kind::handshake_0140},
      {text_request("DBCQSHdr0200", 40), request_kind::handshake_0200},
      {text_request("DBCQSHdr0300", 300), request_kind::handshake_0300},
      {text_request("DBCQSHdr0999", 40), request_kind::instrument},
      {binary_request("MESSAGE_STATUS", 35), request_kind::status},
      {binary_request("MESSAGE_STATUS", 34), request_kind::instrument},
      {binary_request("MESSAGE_STATUSX", 60), request_kind::status},
      {binary_request("MESSAGE_DISCONNECT", 39), request_kind::disconnect},
      {binary_request("MESSAGE_DISCONNECT", 38), request_kind::instrument},
      {binary_request("ROSCOMMAND_OP", 34), request_kind::command},
      {binary_request("ROSCOMMAND_OP", 33), request_kind::instrument},
      {binary_request("SBER", 44), request_kind::instrument},
      {binary_request("SBER", 200), request_kind::instrument},
  };
  // Frames of 20 bytes or fewer are too short, whatever they hold. A binary keyword needs the
  // frame to reach one byte past it: MESSAGE_STATUS at offset 20 has 14 letters, so it needs 35
  // bytes, and at 34 bytes the frame is taken as an instrument request. A longer text that starts
  // with a keyword still counts, and an unknown handshake version is also taken as an instrument
  // request.
  for (const Case& c : cases) {
    EXPECT_EQ(classify_request(c.frame), c.kind) << std::string_view(c.frame).substr(0, 24) << " / " << c.frame.size();
  }
}

TEST(DbcRequests, TextStopsAtItsTerminatorTheFrameEndOr127Characters) {
  EXPECT_EQ(request_text(binary_request("SBER", 44)), "SBER");
  // A 24-byte frame has only 4 bytes after offset 20, so the text stops at the frame end.
  EXPECT_EQ(request_text(binary_request("GAZPROM", 24)), "GAZP");  // no terminator inside the frame
  EXPECT_EQ(request_text(binary_request(std::string(300, 'Q'), 400)), std::string(127, 'Q'));
  EXPECT_EQ(request_text(binary_request("", 21)), "");
  // A 20-byte frame has no text area at all.
  EXPECT_EQ(request_text(binary_request("X", 20)), "");
}

TEST(DbcRequests, PositiveFlagUnsubscribes) {
  // The flag at offset 4 is read as a signed byte, so 1 through 127 unsubscribe, while 0 and 0x80
  // and above do not.
  EXPECT_TRUE(is_unsubscribe(binary_request("SBER", 44, 0x01)));
  EXPECT_TRUE(is_unsubscribe(binary_request("SBER", 44, 0x7F)));
  EXPECT_FALSE(is_unsubscribe(binary_request("SBER", 44, 0x00)));
  EXPECT_FALSE(is_unsubscribe(binary_request("SBER", 44, 0x80)));
  EXPECT_FALSE(is_unsubscribe(binary_request("SBER", 44, 0xFF)));
}

}  // namespace
}  // namespace quillon::dbc
