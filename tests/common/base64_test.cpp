// The base64 codec and its string wrappers.

#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Byte i is (i * 37 + 11) mod 256, e.g. 11, 48, 85; because 37 is odd, any 256 consecutive bytes
// hold every byte value once.
std::string AllBytes(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  return bytes;
}

std::string Encode2(const std::string& data, unsigned flags, int lineLen) {
  // The first call, with no destination, returns the size needed; the string is allocated at that
  // size, and the second call's return value trims it to what was written.
  std::string text(b64_encode2(data.data(), data.size(), nullptr, 0, flags, lineLen, nullptr), '?');
  int rc = -1;
  text.resize(b64_encode2(data.data(), data.size(), text.data(), text.size(), flags, lineLen, &rc));
  EXPECT_EQ(rc, b64_ok);
  return text;
}

// Splits on CR LF and always adds the last piece, so text without breaks gives one length and an
// empty text gives {0}.
std::vector<std::size_t> LineLengths(const std::string& text) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lengths.push_back(at - start);
    start = at + 2;
  }
  lengths.push_back(text.size() - start);
  return lengths;
}

struct Vector {
  const char* data;
  const char* text;
};

// RFC 4648, section 10.
const Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, RfcVectors) {
  for (const Vector& v : kRfcVectors) {
    SCOPED_TRACE(v.data);
    const std::string data = v.data;
    EXPECT_EQ(orvane::Base64EncodeString(data), v.text);
    EXPECT_EQ(orvane::Base64Encode(data.data(), static_cast<int>(data.size()), 0), v.text);
    EXPECT_EQ(orvane::Base64Decode(v.text), data);

    // Zero-filled so the text is terminated after the at most 8 characters written, which
    // EXPECT_STREQ needs.
    char text[16] = {};
    // A null destination returns the length the encoding needs.
    EXPECT_EQ(b64_encode_plain(data.data(), data.size(), nullptr, 0), std::string(v.text).size());
    EXPECT_EQ(b64_encode_plain(data.data(), data.size(), text, sizeof text), std::string(v.text).size());
    EXPECT_STREQ(text, v.text);
  }
}

TEST(Base64Test, EveryByteValueAndLengthRoundTrips) {
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string data = AllBytes(length);
    for (int lineLength : {0, 4, 64, 76}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, lines of " << lineLength);
      // The decoder must skip the line breaks the encoder inserts, for every length from 0 to 300
      // and every line width.
      const std::string text = orvane::Base64EncodeString(data, lineLength);
      ASSERT_EQ(orvane::Base64Decode(text), data);
    }
  }
}

TEST(Base64Test, LinesAreBrokenBetweenLinesOnly) {
  // 60 bytes are 80 characters: a line of 76, CR LF and a line of 4.
  const std::string sixty = AllBytes(60);
  const std::string text = Encode2(sixty, b64_line_from_argument, 76);
  EXPECT_EQ(text.size(), 82u);
  EXPECT_EQ(LineLengths(text), (std::vector<std::size_t>{76, 4}));
  EXPECT_EQ(text, orvane::Base64Encode(sixty.data(), 60, 76));
  EXPECT_EQ(text, Encode2(sixty, b64_lines_76, 0));

  // Output that ends exactly at a line's end gets no break after it, and a
  // last group with padding starts a line of its own.
  EXPECT_EQ(LineLengths(Encode2(AllBytes(57), b64_lines_76, 0)), (std::vector<std::size_t>{76}));
  // 58 bytes give 19 full groups (76 characters) and one padded group of 4 on a new line.
  EXPECT_EQ(LineLengths(Encode2(AllBytes(58), b64_lines_76, 0)), (std::vector<std::size_t>{76, 4}));
  // 144 bytes give 192 characters, three lines of 64, with no break after the last.
  EXPECT_EQ(LineLengths(Encode2(AllBytes(48 * 3), b64_lines_64, 0)), (std::vector<std::size_t>{64, 64, 64}));

  // A negative line length means 64; flag 1 and line length 0 mean no breaks.
  EXPECT_EQ(Encode2(AllBytes(200), b64_line_from_argument, -1), Encode2(AllBytes(200), b64_lines_64, 0));
  EXPECT_EQ(Encode2(AllBytes(200), b64_no_lines, 76), orvane::Base64EncodeString(AllBytes(200)));
  EXPECT_EQ(Encode2(AllBytes(200), b64_line_from_argument, 0), orvane::Base64EncodeString(AllBytes(200)));
}

TEST(Base64Test, WrittenSizeAlwaysMatchesTheAnnouncedSize) {
  // With a destination larger than needed the output is the same.
  for (std::size_t length : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 59u, 60u, 114u, 1000u}) {
    for (unsigned flags : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, flags " << flags);
      const std::string data = AllBytes(length);
      const std::size_t needed = b64_encode2(data.data(), length, nullptr, 0, flags, 8, nullptr);
      // The 16 trailing '#' must survive, which shows no byte is written past the announced size.
      std::string roomy(needed + 16, '#');
      const std::size_t written = b64_encode2(data.data(), length, roomy.data(), roomy.size(), flags, 8, nullptr);
      EXPECT_EQ(written, needed);
      EXPECT_EQ(roomy.substr(written), std::string(16, '#'));
    }
  }
}

TEST(Base64Test, BadLineArgumentsAreReportedAndGiveDefinedOutput) {
  const std::string data = AllBytes(30);  // 40 characters
  testing::internal::CaptureStderr();
  const std::string badFlag = Encode2(data, 5, 0);
  const std::string oddLength = Encode2(data, b64_line_from_argument, 6);
  const std::string reports = testing::internal::GetCapturedStderr();

  EXPECT_EQ(badFlag, orvane::Base64EncodeString(data));
  // A length of 6 is rounded up to 8.
  EXPECT_EQ(LineLengths(oddLength), std::vector<std::size_t>(5, 8));
  // The reports go to stderr, which the test captured above.
  EXPECT_NE(reports.find("Bad line length flag specified to b64_encode2()"), std::string::npos) << reports;
  EXPECT_NE(reports.find("0 == (lineLen % 4)"), std::string::npos) << reports;
}

TEST(Base64Test, DecodingSkipsLineBreaksSpacesAndStrangers) {
  EXPECT_EQ(orvane::Base64Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(orvane::Base64Decode("\r\nZm9v\r\n\r\nYmFy\r\n"), "foobar");
  EXPECT_EQ(orvane::Base64Decode("Zm 9v\tYm\vFy\b"), "foobar");
  EXPECT_EQ(orvane::Base64Decode("Zm9v*YmFy!"), "foobar");
  const std::string data = AllBytes(500);
  EXPECT_EQ(orvane::Base64Decode(orvane::Base64EncodeString(data, 76)), data);
}

TEST(Base64Test, DecodingEndsAtPaddingAndDropsLeftovers) {
  // Decoding stops at the first padding, so "Zm9v" after "Zg==" is ignored.
  EXPECT_EQ(orvane::Base64Decode("Zg==Zm9v"), "f");
  EXPECT_EQ(orvane::Base64Decode("Zm8=Zm9v"), "fo");
  // "Ym" is a partial group of two characters and yields no byte.
  EXPECT_EQ(orvane::Base64Decode("Zm9vYm"), "foo");
  EXPECT_EQ(orvane::Base64Decode("Zm9vY"), "foo");
  EXPECT_EQ(orvane::Base64Decode(""), "");
}

TEST(Base64Test, CheckedDecoderStopsWhereItsFlagsSay) {
  const std::string text = "Zm9v YmFy*";
  char out[16];
  const char* bad = text.data();
  int rc = -1;

  // Flags 0 skip the space and the '*', and decode 6 bytes; bad is set to null when nothing stops
  // the decoding.
  EXPECT_EQ(b64_decode_checked(text.data(), text.size(), out, sizeof out, 0, &bad, &rc), 6u);
  EXPECT_EQ(rc, b64_ok);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(std::string(out, 6), "foobar");

  // White space is not a stranger: only its own flag stops at it.
  EXPECT_EQ(b64_decode_checked(text.data(), text.size(), out, sizeof out, b64_stop_on_unknown, &bad, &rc), 0u);
  // The '*' at index 9 stops the decoding, and the call returns 0 even though 6 bytes could have
  // been decoded before it.
  EXPECT_EQ(rc, b64_bad_data);
  EXPECT_EQ(bad, text.data() + 9);

  EXPECT_EQ(b64_decode_checked(text.data(), text.size(), out, sizeof out, b64_stop_on_whitespace, &bad, &rc), 0u);
  EXPECT_EQ(rc, b64_bad_data);
  // The space at index 4 stops it here.
  EXPECT_EQ(bad, text.data() + 4);

  // CR and LF are always skipped.
  const std::string lines = "Zm9v\r\nYmFy";
  EXPECT_EQ(b64_decode_checked(lines.data(), lines.size(), out, sizeof out,
                               b64_stop_on_unknown | b64_stop_on_whitespace, &bad, &rc),
            6u);
  EXPECT_EQ(rc, b64_ok);
}

TEST(Base64Test, TooSmallDestinationWritesNothing) {
  const std::string data = "foobar";
  char text[8];
  std::fill(std::begin(text), std::end(text), '#');
  int rc = -1;
  // 6 bytes need 8 characters, so a 7-character destination fails with nothing written; the '#'
  // fill checked below shows this.
  EXPECT_EQ(b64_encode2(data.data(), data.size(), text, 7, b64_no_lines, 0, &rc), 0u);
  EXPECT_EQ(rc, b64_buffer_too_small);
  EXPECT_EQ(b64_encode_plain(data.data(), data.size(), text, 7), 0u);
  EXPECT_EQ(std::string(text, 8), std::string(8, '#'));

  // The decoder needs its bound, 3 bytes for every 4 characters or part of 4.
  char bytes[6];
  // 8 characters are two groups, so the bound is 6 bytes; with room for 5 the call returns 0.
  EXPECT_EQ(b64_decode_plain("Zm9vYmFy", 8, nullptr, 0), 6u);
  EXPECT_EQ(b64_decode_plain("Zm9vYmFy", 8, bytes, 5), 0u);
  EXPECT_EQ(b64_decode_checked("Zm9vYmFy", 8, bytes, 5, 0, nullptr, &rc), 0u);
  EXPECT_EQ(rc, b64_buffer_too_small);
  EXPECT_EQ(b64_decode_plain("Zm9vYmFy", 8, bytes, 6), 6u);
}

TEST(Base64Test, ErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {b64_ok, "Operation was successful"},
      {b64_buffer_too_small, "The given translation buffer was not of sufficient size"},
      {b64_truncated_input, "The input did not represent a fully formed stream of octet couplings"},
      {b64_bad_data, "Invalid data"},
      {4, ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    // Set to 99 first so the check shows the length is written even for unknown codes, whose text
    // is empty with length 0.
    std::size_t length = 99;
    EXPECT_STREQ(b64_error_text(c.code, &length), c.text);
    EXPECT_EQ(length, std::string(c.text).size());
  }
}

}  // namespace
