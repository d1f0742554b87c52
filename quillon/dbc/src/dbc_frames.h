#pragma once
// The frames the quote server sends. Binary frames begin with CD AB and carry
// the client's sequence number and the time they were built.

#include <cstdint>
#include <string_view>

#include "dbc_bytes.h"
#include "platform/system_time.h"

namespace quillon::dbc {

inline constexpr std::size_t kHandshakeReplyLength = 172;
inline constexpr std::size_t kStatusReplyLength = 94;
inline constexpr std::size_t kCommandReplyLength = 592;
inline constexpr std::size_t kQuoteBodyLength = 128;
inline constexpr std::size_t kMaxSymbolLength = 127;
inline constexpr std::size_t kSequenceOffset = 12;

// What a quote frame shows: prices already scaled to the wire's integers.
struct quote_fields {
  std::string symbol;              // at most 127 characters
  std::uint32_t prices[5];         // the record's prices 1..5
  std::int32_t volume;
  lumero::platform::SYSTEMTIME time;  // the calendar time shown
};

// The answer to "DBCQSHdr0140".
bytes handshake_0140_reply();
// The answer to "DBCQSHdr0300": the request with our identification written
// into it; a request too short for the text comes back unchanged.
bytes handshake_0300_reply(std::string_view request);
// The answer to "MESSAGE_STATUS" and to every instrument request.
bytes status_reply(std::uint32_t sequence, std::uint32_t now);
// The answer to "ROSCOMMAND_OP".
bytes command_reply(std::uint32_t sequence, std::uint32_t now);
// 169 + symbol length bytes.
bytes quote_frame(const quote_fields& quote, std::uint32_t sequence, std::uint32_t now);

// Puts another sequence number into a built binary frame.
inline void set_sequence(bytes& frame, std::uint32_t sequence) { put_u32(frame, kSequenceOffset, sequence); }

}  // namespace quillon::dbc
