/*
 * Checks the frame builders byte for byte against hand-written images: the fixed 0140 handshake
 * reply, status, command and quote frames, sequence rewriting and the 0300 handshake patch. Each
 * builder takes a sequence and a second 32-bit value, and the images show these written
 * little-endian at offsets 12 and 16. When an image does not match, first_difference names the
 * first offset that differs.
 */
#include <gtest/gtest.h>

#include "dbc_frames.h"
#include "hex.h"

namespace quillon::dbc {
namespace {

using test::hex;
using test::zeros;

TEST(DbcFrames, HandshakeReplyIsTheFixed172Bytes) {
  const std::string expected = std::string("DBCQSHdr0140") + zeros(4) + hex("AC 00 00 00") +
                               std::string("Pardex: 4.1 (Build 79) 09/16/98") + zeros(1) + zeros(8) +
                               hex("04 00 00 00 02 00 00 00") + zeros(104);
  // Checking the size of the image first means a typo in the expected bytes fails here, instead of
  // showing up as a confusing mismatch.
  ASSERT_EQ(expected.size(), 172u);
  const std::string reply = handshake_0140_reply();
  EXPECT_EQ(reply, expected) << test::first_difference(reply, expected);
}

TEST(DbcFrames, StatusReplyWithAFixedClock) {
  const std::string expected = hex(R"(
      CD AB 00 00 00 00 00 00  5E 00 00 00  03 00 00 00  04 03 02 01
      55 55 00 00  4A 00 00 00  01 00 00 00
      07 00 3E 00 0F 00 01 00
      4D 45 53 53 41 47 45 5F 53 54 41 54 55 53 00
      0F 00 01 00 09 00
      53 74 61 74 75 73 2E 20 00
      00 00 00 F8 00 00 02 00 43 41
      00 00 00 00 00 00 00 00 00 00 00 00 00 00)");
  ASSERT_EQ(expected.size(), 94u);
  // Sequence 3 lands at offset 12, and 0x01020304 lands at offset 16 as 04 03 02 01.
  const std::string reply = status_reply(3, 0x01020304);
  EXPECT_EQ(reply, expected) << test::first_difference(reply, expected);
}

TEST(DbcFrames, QuoteFrameForAFourLetterSymbol) {
  // The struct is value-initialised, so any field not set here is zero.
  quote_fields quote{};
  quote.symbol = "SBER";
  quote.prices[0] = 125000;
  quote.prices[1] = 130000;
  quote.prices[2] = 112500;
  quote.prices[3] = 127500;
  quote.prices[4] = 1;
  quote.volume = 300;
  quote.time = {2024, 6, 6, 1, 15, 4, 5, 0};
  const std::string expected = hex(R"(
      CD AB 00 00 00 00 00 00  AD 00 00 00  07 00 00 00  04 03 02 01
      55 55 00 00  99 00 00 00  01 00 00 00
      01 00 92 00 05 00 01 00
      53 42 45 52 00
      FE 1F B0 9D 00 00 10 3F
      0C F2 01 00
      00 00 00 00 00 00 00 00
      D0 FB 01 00  74 B7 01 00  48 E8 01 00  48 E8 01 00  01 00 00 00
      00 00 00 00 00 00 00 00
      2C 01 00 00)") + zeros(32) +
                               hex(R"(
      6F 00 42  05 04 0F 01 06 E8 07  00 00
      20 20 20 20 46 60 00 70 40 01 00 00 00 00 00 00)") +
                               zeros(9) + hex("05 04 0F 01 06 E8 07");
  // The frame is 169 fixed bytes plus the four letters of SBER.
  ASSERT_EQ(expected.size(), 173u);
  const std::string frame = quote_frame(quote, 7, 0x01020304);
  EXPECT_EQ(frame, expected) << test::first_difference(frame, expected);
}

TEST(DbcFrames, QuoteFrameLengthFollowsTheSymbol) {
  quote_fields quote{};
  // Lengths past 127 test the cut. A 200-letter symbol shows as 127 letters, giving a 296-byte
  // frame whose byte 8 holds 296 & 0xFF = 40.
  for (const std::size_t length : {0u, 1u, 12u, 127u, 200u}) {
    quote.symbol = std::string(length, 'A');
    const std::size_t shown = std::min<std::size_t>(length, 127);
    const std::string frame = quote_frame(quote, 0, 0);
    ASSERT_EQ(frame.size(), 169 + shown) << length;
    EXPECT_EQ(static_cast<unsigned char>(frame[8]), (169 + shown) & 0xFF);
    // Byte 36 counts the symbol plus its terminator, which sits at offset 40 plus the shown
    // length. The fixed 8-byte field comes right after it, so every later field shifts with the
    // symbol.
    EXPECT_EQ(static_cast<unsigned char>(frame[36]), shown + 1);
    EXPECT_EQ(frame[40 + shown], '\0');
    EXPECT_EQ(frame.substr(34, 2), hex("92 00"));
    EXPECT_EQ(frame.substr(41 + shown, 8), hex("FE 1F B0 9D 00 00 10 3F"));
  }
}

TEST(DbcFrames, CommandReplyIs592BytesWithTheClientsSequence) {
  const std::string reply = command_reply(9, 0x0A0B0C0D);
  // Only the header is checked here: sequence 9 at offset 12 and the second value at offset 16.
  ASSERT_EQ(reply.size(), 592u);
  EXPECT_EQ(reply.substr(0, 32), hex("CD AB 00 00 00 00 00 00 50 02 00 00 09 00 00 00 0D 0C 0B 0A "
                                     "55 55 00 00 3C 02 00 00 01 00 00 00"));
}

TEST(DbcFrames, SetSequenceRewritesOnlyTheSequence) {
  std::string frame = status_reply(1, 5);
  // Running set_sequence on a built frame must give the same bytes as building the frame with that
  // sequence.
  set_sequence(frame, 0x11223344);
  std::string expected = status_reply(0x11223344, 5);
  EXPECT_EQ(frame, expected);
}

TEST(DbcFrames, Handshake0300ReplyPatchesOnlyWhatFitsInTheFrame) {
  const auto request = [](std::size_t length) {
    std::string r = "DBCQSHdr0300";
    r.resize(length, '\0');
    for (std::size_t i = 12; i < length; ++i) r[i] = static_cast<char>('a' + i % 26);
    return r;
  };
  // Frames shorter than 51 bytes cannot hold the 31 patched bytes from offset 20, so they come
  // back unchanged.
  for (const std::size_t length : {21u, 50u}) {
    EXPECT_EQ(handshake_0300_reply(request(length)), request(length)) << length;
  }
  // Past 210 bytes two more bytes are patched, counted from the end (inside
  // the header for a 211-byte frame, on the terminator for a 256-byte one).
  for (const std::size_t length : {51u, 100u, 210u, 211u, 256u, 400u}) {
    std::string expected = request(length);
    expected.replace(20, 31, std::string("Pardex: 4.1 Build 79) 09/16/98") + '\0');
    if (length > 210) {
      // For a 400-byte request these are offsets 194 and 197.
      expected[length - 206] = '0';
      expected[length - 203] = 'u';
    }
    const std::string out = handshake_0300_reply(request(length));
    EXPECT_EQ(out, expected) << length << ": " << test::first_difference(out, expected);
  }
}

}  // namespace
}  // namespace quillon::dbc
