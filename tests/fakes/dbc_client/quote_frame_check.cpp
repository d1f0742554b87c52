/*
 * Checks server frames byte by byte. check_header checks the 32-byte header shared by binary
 * frames, then parse_quote and parse_status_reply check their bodies and read out the fields.
 * expect throws at the first difference, naming it and its offset. Every integer is little-endian.
 */
#include <cstdio>

#include "fake_dbc_client.h"

namespace fakes {

namespace {

std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

unsigned u16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

unsigned u8(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

void expect(bool ok, const char* what, std::size_t at) {
  if (ok) return;
  char text[128];
  std::snprintf(text, sizeof text, "%s (offset %zu)", what, at);
  throw std::runtime_error(text);
}

void expect_bytes(std::string_view frame, std::size_t at, std::string_view bytes, const char* what) {
  expect(frame.substr(at, bytes.size()) == bytes, what, at);
}

// A failure names the offset of the first nonzero byte, not the start of the run.
void expect_zeros(std::string_view frame, std::size_t at, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) expect(frame[at + i] == '\0', "byte not zero", at + i);
}

// The 32-byte header of every binary frame the server sends.
void check_header(std::string_view frame) {
  expect(frame.size() >= 32, "binary frame shorter than its header", 0);
  expect_bytes(frame, 0, "\xCD\xAB", "mark CD AB");
  expect_zeros(frame, 2, 6);
  // The field at 8 holds the whole frame size and the one at 24 holds that size minus 20: a
  // 94-byte status reply carries 94 and 74.
  expect(u32(frame, 8) == frame.size(), "length", 8);
  expect_bytes(frame, 20, std::string_view("\x55\x55\x00\x00", 4), "bytes 55 55 00 00");
  expect(u32(frame, 24) == frame.size() - 20, "length - 20", 24);
  expect(u32(frame, 28) == 1, "word 1", 28);
}

}  // namespace

quote parse_quote(std::string_view frame) {
  check_header(frame);
  expect(frame.size() >= 169, "quote frame too short", 0);
  // The fixed part is 169 bytes, so a frame for "SBER" is 173 bytes long. Byte 36 holds 5 (the
  // symbol and its terminator), the terminator sits at 44 and the body starts at b = 45. Because b
  // + 128 equals the frame size, every offset read below lies inside the frame.
  const std::size_t symbol_length = frame.size() - 169;
  expect(u16(frame, 32) == 1, "word 1", 32);
  expect(u16(frame, 34) == 146, "word 146", 34);
  expect(u8(frame, 36) == symbol_length + 1, "symbol size", 36);
  expect(u8(frame, 37) == 0, "zero", 37);
  expect(u16(frame, 38) == 1, "word 1", 38);
  expect(frame[40 + symbol_length] == '\0', "symbol terminator", 40 + symbol_length);
  const std::size_t b = 41 + symbol_length;
  expect_bytes(frame, b, std::string_view("\xFE\x1F\xB0\x9D\x00\x00\x10\x3F", 8), "body mark");
  expect_zeros(frame, b + 12, 8);
  // The price at b + 28 is repeated at b + 32, and the parse reads it as the first price.
  expect(u32(frame, b + 28) == u32(frame, b + 32), "price 1 twice", b + 32);
  expect_zeros(frame, b + 40, 8);
  expect_zeros(frame, b + 52, 32);
  expect_bytes(frame, b + 84, std::string_view("\x6F\x00\x42", 3), "6F 00 42");
  expect_zeros(frame, b + 94, 2);
  expect_bytes(frame, b + 96, std::string_view("\x20\x20\x20\x20\x46\x60\x00\x70\x40\x01\x00\x00\x00\x00\x00\x00", 16),
               "fixed body bytes");
  expect_zeros(frame, b + 112, 9);
  // The seven bytes at b + 87 (second, minute, hour, day, month and a two-byte year) must appear
  // again at b + 121.
  expect(frame.substr(b + 87, 7) == frame.substr(b + 121, 7), "the two calendar times", b + 121);

  quote q{};
  q.sequence = u32(frame, 12);
  q.time = u32(frame, 16);
  q.symbol = std::string(frame.substr(40, symbol_length));
  q.prices[0] = u32(frame, b + 28);
  q.prices[1] = u32(frame, b + 20);
  q.prices[2] = u32(frame, b + 24);
  q.prices[3] = u32(frame, b + 8);
  q.prices[4] = u32(frame, b + 36);
  q.volume = static_cast<std::int32_t>(u32(frame, b + 48));
  q.second = static_cast<int>(u8(frame, b + 87));
  q.minute = static_cast<int>(u8(frame, b + 88));
  q.hour = static_cast<int>(u8(frame, b + 89));
  q.day = static_cast<int>(u8(frame, b + 90));
  q.month = static_cast<int>(u8(frame, b + 91));
  q.year = static_cast<int>(u16(frame, b + 92));
  return q;
}

std::uint32_t parse_status_reply(std::string_view frame) {
  // The length is checked before the header, so a wrong size is reported at the length field's
  // offset, 8.
  expect(frame.size() == 94, "status reply length", 8);
  check_header(frame);
  expect(u16(frame, 32) == 7 && u16(frame, 34) == 62 && u16(frame, 36) == 15 && u16(frame, 38) == 1,
         "status words", 32);
  expect_bytes(frame, 40, std::string_view("MESSAGE_STATUS\0", 15), "MESSAGE_STATUS");
  expect(u16(frame, 55) == 15 && u16(frame, 57) == 1 && u16(frame, 59) == 9, "status words", 55);
  expect_bytes(frame, 61, std::string_view("Status. \0", 9), "Status. ");
  expect_bytes(frame, 70, std::string_view("\0\0\0\xF8\0\0\x02\0CA", 10), "status tail");
  expect_zeros(frame, 80, 14);
  // The sequence number sits at offset 12, as in every binary frame.
  return u32(frame, 12);
}

}  // namespace fakes
