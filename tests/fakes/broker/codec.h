#pragma once
// Byte encodings the fake broker and its control channel use.

#include <string>
#include <string_view>

namespace fakes {

std::string to_hex(std::string_view bytes);
// Invalid digits decode as 0; an odd last digit is dropped.
std::string from_hex(std::string_view text);

std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);

std::string zlib_compress(std::string_view bytes);
std::string gzip_compress(std::string_view bytes);
// A zlib stream of that many zero bytes, made without holding them.
std::string zlib_of_zeros(std::size_t count);

}  // namespace fakes
