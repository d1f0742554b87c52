#pragma once

#include <cstddef>
#include <string>

// Base64 (RFC 4648, section 4: standard alphabet, "=" padding), optionally
// broken into lines by CR LF.
//
// Every codec function returns a count. With a null dest it returns the size
// the output needs and writes nothing (for decoding an upper bound,
// 3 * ceil(srcLen / 4)); otherwise it writes the output, without a
// terminator, and returns the number of characters or bytes written, or 0
// with b64_buffer_too_small when destSize is below the needed size.

// Result codes.
enum b64_code : int {
  b64_ok = 0,
  b64_buffer_too_small = 1,
  b64_truncated_input = 2,  // defined for its text; the decoder never reports it
  b64_bad_data = 3,
};

// Flags of b64_encode2 (line rule, low 4 bits) and of b64_decode_checked.
enum b64_flags : unsigned {
  b64_line_from_argument = 0,  // lineLen characters per line; a negative lineLen means 64, 0 no breaks
  b64_no_lines = 1,
  b64_lines_64 = 2,
  b64_lines_76 = 3,
  b64_line_mask = 0xF,
  b64_stop_on_unknown = 0x100,     // decoder: stop at a character outside the alphabet
  b64_stop_on_whitespace = 0x200,  // decoder: stop at backspace, tab, vertical tab or space
};

// Encodes without line breaks.
std::size_t b64_encode_plain(const void* src, std::size_t srcLen, char* dest, std::size_t destSize);

// Encodes with the line rule of flags; lines are separated by CR LF, none
// after the last. A line length must be a multiple of 4: another is reported
// and rounded up to one. A line flag above 3 is reported and encodes without
// breaks. *rc (when not null) receives the result code.
std::size_t b64_encode2(const void* src, std::size_t srcLen, char* dest, std::size_t destSize, unsigned flags,
                        int lineLen, int* rc);

// Decodes with flags 0: CR, LF, white space and characters outside the
// alphabet are skipped; decoding ends after the first group of four that
// holds "=", and fewer than four characters left at the end are dropped.
std::size_t b64_decode_plain(const char* src, std::size_t srcLen, void* dest, std::size_t destSize);

// Decodes with flags. When a flag stops the decoding it returns 0 with
// b64_bad_data and *badChar pointing at the offending character; otherwise
// *badChar is null. badChar and rc may be null.
std::size_t b64_decode_checked(const char* src, std::size_t srcLen, void* dest, std::size_t destSize, unsigned flags,
                               const char** badChar, int* rc);

// The text of a result code and its length; an unknown code gives "" and 0.
// length may be null.
const char* b64_error_text(int code, std::size_t* length);

namespace orvane {

// lineLength 0 encodes without line breaks; another value is the line
// length given to b64_encode2 with flags 0.
std::string Base64Encode(const void* data, int length, int lineLength);
std::string Base64EncodeString(const std::string& data);
std::string Base64EncodeString(const std::string& data, int lineLength);

// The decoded bytes, exactly as many as the text gives.
std::string Base64Decode(const std::string& text);

}  // namespace orvane
