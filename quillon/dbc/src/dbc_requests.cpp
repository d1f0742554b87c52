/*
 * Splits a client's received bytes into frames, using the mark at each frame's start to find its
 * length field. It then names each frame by its prefix or by the text at offset 20. cut_frames
 * feeds the request queue that classify_request, request_text and is_unsubscribe later read.
 */
#include "dbc_requests.h"


#include "dbc_frames.h"

namespace quillon::dbc {

namespace {

constexpr std::string_view kTextMark = "DBC";
constexpr std::string_view kBinaryMark = "\xCD\xAB";

bool starts_with_mark(std::string_view input, std::string_view mark) { return input.substr(0, mark.size()) == mark; }

// Too few bytes to tell yet, but they may still begin a frame.
bool may_begin_frame(std::string_view input) {
  // A lone "D", "DB" or CD byte is kept as the start of a frame rather than taken for garbage.
  return (input.size() < kTextMark.size() && kTextMark.substr(0, input.size()) == input) ||
         (input.size() < kBinaryMark.size() && kBinaryMark.substr(0, input.size()) == input);
}

bool text_at_20_begins(std::string_view frame, std::string_view word) {
  // At least one byte must follow the word.
  return frame.size() > 20 + word.size() && frame.substr(20, word.size()) == word;
}

}  // namespace

cut_result cut_frames(bytes& input, std::deque<bytes>& requests) {
  std::size_t start = 0;
  cut_result result = cut_result::ok;
  while (start < input.size()) {
    const std::string_view rest = std::string_view(input).substr(start);
    std::size_t length_at;
    if (starts_with_mark(rest, kTextMark)) {
      length_at = 16;
    } else if (starts_with_mark(rest, kBinaryMark)) {
      length_at = 8;
    } else {
      if (!may_begin_frame(rest)) result = cut_result::garbage;
      break;
    }
    // The length field has not fully arrived yet: a text frame needs 20 bytes and a binary frame
    // 12.
    if (rest.size() < length_at + 4) break;
    const std::uint32_t length = get_u32(rest, length_at);
    if (length == 0 || length > kMaxRequestLength) {
      result = cut_result::garbage;
      break;
    }
    if (length > rest.size()) break;
    requests.emplace_back(rest.substr(0, length));
    start += length;
  }
  // Consumed frames are erased once, after the loop. For example, 100 bytes holding one 60-byte
  // frame leave 40 bytes waiting.
  input.erase(0, start);
  return result;
}

request_kind classify_request(std::string_view frame) {
  if (frame.size() <= 20) return request_kind::too_short;
  if (frame.starts_with("DBCQSHdr0140")) return request_kind::handshake_0140;
  if (frame.starts_with("DBCQSHdr0200")) return request_kind::handshake_0200;
  if (frame.starts_with("DBCQSHdr0300")) return request_kind::handshake_0300;
  if (text_at_20_begins(frame, "MESSAGE_STATUS")) return request_kind::status;
  if (text_at_20_begins(frame, "MESSAGE_DISCONNECT")) return request_kind::disconnect;
  if (text_at_20_begins(frame, "ROSCOMMAND_OP")) return request_kind::command;
  return request_kind::instrument;
}

std::string request_text(std::string_view frame) {
  if (frame.size() <= 20) return {};
  std::string_view text = frame.substr(20);
  text = text.substr(0, text.find('\0'));
  return std::string(text.substr(0, kMaxSymbolLength));
}

bool is_unsubscribe(std::string_view frame) {
  // Bytes 0x80 to 0xFF read as negative, so only 0x01 to 0x7F mean stop.
  return frame.size() > 4 && static_cast<signed char>(frame[4]) > 0;
}

}  // namespace quillon::dbc
