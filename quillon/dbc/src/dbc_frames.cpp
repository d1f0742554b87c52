/*
 * Builds every frame the server sends as a zero-filled byte string, writing fields at fixed
 * offsets with the put helpers. Status, command and quote frames start from binary_frame's common
 * header and then fill in their bodies; the two handshake replies are built apart from it. Callers
 * pass the client's sequence number and seconds since 1970, and set_sequence can put another
 * number into a frame once it is built.
 */
#include "dbc_frames.h"

namespace quillon::dbc {

namespace {

constexpr std::string_view kIdentification = "Pardex: 4.1 (Build 79) 09/16/98";
// The 0300 answer carries the text without the opening parenthesis.
constexpr std::string_view kIdentification0300 = "Pardex: 4.1 Build 79) 09/16/98";

// Callers must pass at least 32 bytes, since the header reaches offset 31. The field at 24 counts
// from offset 20: a 94-byte status reply holds 94 at offset 8 and 74 there.
bytes binary_frame(std::size_t length, std::uint32_t sequence, std::uint32_t now) {
  bytes f(length, '\0');
  put_u8(f, 0, 0xCD);
  put_u8(f, 1, 0xAB);
  put_u32(f, 8, static_cast<std::uint32_t>(length));
  put_u32(f, 12, sequence);
  put_u32(f, 16, now);
  put_u8(f, 20, 0x55);
  put_u8(f, 21, 0x55);
  put_u32(f, 24, static_cast<std::uint32_t>(length - 20));
  put_u32(f, 28, 1);
  return f;
}

// Writes seven bytes: second, minute, hour, day and month one byte each, then the year in two
// bytes at at + 5.
void put_calendar(bytes& f, std::size_t at, const lumero::platform::SYSTEMTIME& t) {
  put_u8(f, at, static_cast<std::uint8_t>(t.wSecond));
  put_u8(f, at + 1, static_cast<std::uint8_t>(t.wMinute));
  put_u8(f, at + 2, static_cast<std::uint8_t>(t.wHour));
  put_u8(f, at + 3, static_cast<std::uint8_t>(t.wDay));
  put_u8(f, at + 4, static_cast<std::uint8_t>(t.wMonth));
  put_u16(f, at + 5, t.wYear);
}

}  // namespace

bytes handshake_0140_reply() {
  bytes f(kHandshakeReplyLength, '\0');
  put_text(f, 0, "DBCQSHdr0140");
  put_u32(f, 16, kHandshakeReplyLength);
  put_text(f, 20, kIdentification);
  put_u32(f, 60, 4);
  put_u32(f, 64, 2);
  return f;
}

bytes handshake_0300_reply(std::string_view request) {
  bytes f(request);
  // With this text, end is 50, so a request of 50 bytes or fewer is echoed back unchanged.
  const std::size_t end = 20 + kIdentification0300.size();  // the terminator's offset
  if (f.size() <= end) return f;
  put_text(f, 20, kIdentification0300);
  put_u8(f, end, 0);
  // Only requests longer than 210 bytes get these two characters, placed from the end: in a
  // 300-byte request they land at offsets 94 and 97.
  if (f.size() > 210) {
    f[f.size() - 206] = '0';
    f[f.size() - 203] = 'u';
  }
  return f;
}

bytes status_reply(std::uint32_t sequence, std::uint32_t now) {
  bytes f = binary_frame(kStatusReplyLength, sequence, now);
  put_u16(f, 32, 7);
  put_u16(f, 34, kStatusReplyLength - 32);
  put_u16(f, 36, 15);
  put_u16(f, 38, 1);
  put_text(f, 40, "MESSAGE_STATUS");
  put_u16(f, 55, 15);
  put_u16(f, 57, 1);
  put_u16(f, 59, 9);
  put_text(f, 61, "Status. ");
  put_u8(f, 73, 0xF8);
  put_u8(f, 76, 0x02);
  put_text(f, 78, "CA");
  return f;
}

bytes command_reply(std::uint32_t sequence, std::uint32_t now) {
  // The live link only needs an answer of this size; it reads nothing from its body.
  return binary_frame(kCommandReplyLength, sequence, now);
}

bytes quote_frame(const quote_fields& quote, std::uint32_t sequence, std::uint32_t now) {
  const std::string_view symbol = std::string_view(quote.symbol).substr(0, kMaxSymbolLength);
  // The 128-byte tail starts after the 40-byte head, the symbol and one zero byte. For a
  // three-letter symbol, body is 44 and the frame is 172 bytes.
  const std::size_t body = 41 + symbol.size();
  bytes f = binary_frame(body + kQuoteBodyLength, sequence, now);
  put_u16(f, 32, 1);
  put_u16(f, 34, 146);
  put_u8(f, 36, static_cast<std::uint8_t>(symbol.size() + 1));
  put_u16(f, 38, 1);
  put_text(f, 40, symbol);
  put_text(f, body, std::string_view("\xFE\x1F\xB0\x9D\x00\x00\x10\x3F", 8));
  put_u32(f, body + 8, quote.prices[3]);
  put_u32(f, body + 20, quote.prices[1]);
  put_u32(f, body + 24, quote.prices[2]);
  put_u32(f, body + 28, quote.prices[0]);
  put_u32(f, body + 32, quote.prices[0]);
  put_u32(f, body + 36, quote.prices[4]);
  put_u32(f, body + 48, static_cast<std::uint32_t>(quote.volume));
  put_u8(f, body + 84, 0x6F);
  put_u8(f, body + 86, 0x42);
  put_calendar(f, body + 87, quote.time);
  put_text(f, body + 96, std::string_view("\x20\x20\x20\x20\x46\x60\x00\x70\x40\x01\x00\x00\x00\x00\x00\x00", 16));
  put_calendar(f, body + 121, quote.time);
  return f;
}

}  // namespace quillon::dbc
