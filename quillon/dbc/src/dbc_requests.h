#pragma once
// What arrives from a live-link client: its byte stream cut into request
// frames, and each frame's meaning.
//
// Text frames begin with "DBC" and give their total length at offset 16;
// binary frames begin with CD AB and give it at offset 8. In a binary request
// the signed byte at offset 4 is the instrument flag and the zero-terminated
// text at offset 20 a command name or a symbol.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "dbc_bytes.h"

namespace quillon::dbc {

inline constexpr std::size_t kMaxRequestLength = 64 * 1024;

enum class cut_result {
  ok,       // every complete frame moved; an incomplete one may wait in the input
  garbage,  // the input starts no frame, or a frame claims 0 or more than kMaxRequestLength bytes
};

// Moves every complete frame at the front of input to the end of requests, in order.
// The input never keeps more than one incomplete frame's bytes.
cut_result cut_frames(bytes& input, std::deque<bytes>& requests);

enum class request_kind {
  too_short,       // 20 bytes or fewer: dropped without reply
  handshake_0140,  // "DBCQSHdr0140"
  handshake_0200,  // "DBCQSHdr0200"
  handshake_0300,  // "DBCQSHdr0300"
  status,          // "MESSAGE_STATUS"
  disconnect,      // "MESSAGE_DISCONNECT"
  command,         // "ROSCOMMAND_OP"
  instrument,      // anything else: a symbol
};

request_kind classify_request(std::string_view frame);

// The zero-terminated text at offset 20, ending at the frame's end at the
// latest and cut to 127 characters. Empty for frames of 20 bytes or fewer.
std::string request_text(std::string_view frame);

// An instrument request whose flag byte is positive asks to stop the symbol.
bool is_unsubscribe(std::string_view frame);

}  // namespace quillon::dbc
