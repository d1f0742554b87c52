/*
 * Encodes bytes as Base64 text, optionally broken into CRLF-separated lines, and decodes such text
 * back. Each encoder and decoder works in two passes: called with a null destination it returns
 * the size needed (exact for encoding, an upper bound for decoding), then the caller sizes a
 * buffer and calls again, as the orvane string wrappers at the end do. Decoding takes whole
 * four-character groups through four lookup tables. It drops to a character-by-character path for
 * line breaks, white space, padding and unknown characters, and the flags choose whether those are
 * skipped or fail.
 */
#include "common/base64.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "check.h"

// The fast path copies the low three bytes of a uint32_t with memcpy, and those are the first
// three output bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the decoder's tables assume little-endian stores");

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kDefaultLineLength = 64;

// What one text character means to the decoder.
enum : std::uint8_t {
  kSkipAlways = 0x40,  // CR, LF
  kWhiteSpace = 0x41,  // backspace, tab, vertical tab, space
  kPadding = 0x42,     // "="
  kOutside = 0x43,     // anything else
};

// Maps each byte to its 6-bit value (0 to 63) or to one of the four markers above; every marker is
// 64 or more, so value < 64 tests for an alphabet character.
constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kOutside);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  values['\r'] = kSkipAlways;
  values['\n'] = kSkipAlways;
  for (unsigned char c : {'\b', '\t', '\v', ' '}) values[c] = kWhiteSpace;
  values[static_cast<unsigned char>(kPad)] = kPadding;
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

// Four tables that place one character's 6 bits straight into the three
// output bytes of its group (little-endian); bit 24 marks a character that
// the fast path leaves to the careful one.
constexpr std::uint32_t kNotAlphabet = 0x01000000;

// Worked example, "TWFu" (19, 22, 5, 46): position 0 gives 76 and position 1 gives 1 in byte 0, so
// byte 0 is 77 ('M'); byte 1 is 6<<4 | 1 = 97 ('a'); byte 2 is 1<<6 | 46 = 110 ('n'). ORing the
// four entries builds the group without shifts at run time.
constexpr std::array<std::uint32_t, 256> MakeTable(int position) {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const std::uint32_t v = kValues[c];
    if (v >= 64) {
      table[c] = kNotAlphabet;
      continue;
    }
    switch (position) {
      case 0:
        table[c] = v << 2;
        break;
      case 1:
        table[c] = (v >> 4) | ((v & 0x0F) << 12);
        break;
      case 2:
        table[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
        break;
      default:
        table[c] = v << 16;
        break;
    }
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kDecode0 = MakeTable(0);
constexpr std::array<std::uint32_t, 256> kDecode1 = MakeTable(1);
constexpr std::array<std::uint32_t, 256> kDecode2 = MakeTable(2);
constexpr std::array<std::uint32_t, 256> kDecode3 = MakeTable(3);

// Four characters per started group of three bytes, plus CRLF between lines. For example, 100
// bytes at 64 characters a line give 136 characters in 3 lines, so 140.
std::size_t EncodedSize(std::size_t srcLen, std::size_t lineLen) {
  const std::size_t chars = 4 * ((srcLen + 2) / 3);
  if (lineLen == 0 || chars == 0) return chars;
  const std::size_t lines = (chars + lineLen - 1) / lineLen;
  return chars + 2 * (lines - 1);
}

// An upper bound: every four text characters may yield three bytes, however many of them turn out
// to be padding or white space.
std::size_t DecodedBound(std::size_t srcLen) { return 3 * ((srcLen + 3) / 4); }

void SetCode(int* rc, int code) {
  if (rc) *rc = code;
}

std::size_t Encode(const unsigned char* src, std::size_t srcLen, char* dest, std::size_t destSize, std::size_t lineLen,
                   int* rc) {
  const std::size_t needed = EncodedSize(srcLen, lineLen);
  if (!dest) {
    SetCode(rc, b64_ok);
    return needed;
  }
  if (destSize < needed) {
    SetCode(rc, b64_buffer_too_small);
    return 0;
  }
  char* out = dest;
  std::size_t lineChars = 0;
  std::size_t left = srcLen;
  for (; left >= 3; left -= 3, src += 3) {
    const std::uint32_t group = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
    out[0] = kAlphabet[(group >> 18) & 0x3F];
    out[1] = kAlphabet[(group >> 12) & 0x3F];
    out[2] = kAlphabet[(group >> 6) & 0x3F];
    out[3] = kAlphabet[group & 0x3F];
    out += 4;
    lineChars += 4;
    // A break only between lines: never after the last characters.
    if (lineLen != 0 && lineChars >= lineLen && left > 3) {
      *out++ = '\r';
      *out++ = '\n';
      lineChars = 0;
    }
  }
  // One or two trailing bytes make a last group padded with '=' to four characters. One byte gives
  // two pads, two bytes give one.
  if (left != 0) {
    const std::uint32_t group = (std::uint32_t{src[0]} << 16) | (left == 2 ? std::uint32_t{src[1]} << 8 : 0);
    out[0] = kAlphabet[(group >> 18) & 0x3F];
    out[1] = kAlphabet[(group >> 12) & 0x3F];
    out[2] = left == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPad;
    out[3] = kPad;
    out += 4;
  }
  SetCode(rc, b64_ok);
  return static_cast<std::size_t>(out - dest);
}

// dest must hold DecodedBound(srcLen) bytes even when the text decodes to fewer, or nothing is
// decoded.
std::size_t Decode(const char* text, std::size_t srcLen, unsigned char* dest, std::size_t destSize, unsigned flags,
                   const char** badChar, int* rc) {
  if (badChar) *badChar = nullptr;
  if (!dest) {
    SetCode(rc, b64_ok);
    return DecodedBound(srcLen);
  }
  if (destSize < DecodedBound(srcLen)) {
    SetCode(rc, b64_buffer_too_small);
    return 0;
  }
  const auto* src = reinterpret_cast<const unsigned char*>(text);
  unsigned char* out = dest;
  std::uint8_t group[4];
  int count = 0;
  int pads = 0;
  bool lastPad = false;
  bool lastTwoPad = false;
  std::size_t i = 0;
  while (i < srcLen) {
    // Only at a group boundary can the fast path take over, since it treats the next four
    // characters as one new group.
    if (count == 0) {
      // Whole groups of four alphabet characters, the bulk of any text.
      while (srcLen - i >= 4) {
        const std::uint32_t bytes =
            kDecode0[src[i]] | kDecode1[src[i + 1]] | kDecode2[src[i + 2]] | kDecode3[src[i + 3]];
        // Any marker sets bit 24 of its entry; that group is then redone character by character.
        if (bytes & 0xFF000000) break;
        std::memcpy(out, &bytes, 3);
        out += 3;
        i += 4;
      }
      if (i == srcLen) break;
    }
    // CR and LF match no branch below and are skipped. White space and unknown characters are
    // skipped too, unless their flag asks to fail.
    const std::uint8_t value = kValues[src[i]];
    if (value < 64) {
      group[count++] = value;
      lastTwoPad = false;
      lastPad = false;
    } else if (value == kPadding) {
      // A pad counts as a zero digit; lastTwoPad records whether the character before it was a pad
      // too.
      group[count++] = 0;
      ++pads;
      lastTwoPad = lastPad;
      lastPad = true;
    } else if ((value == kWhiteSpace && (flags & b64_stop_on_whitespace)) ||
               (value == kOutside && (flags & b64_stop_on_unknown))) {
      if (badChar) *badChar = text + i;
      SetCode(rc, b64_bad_data);
      return 0;
    }
    ++i;
    if (count == 4) {
      // For example, "xy==" gives 1 byte, "xyz=" gives 2, and a group without a trailing pad gives
      // 3.
      const std::size_t bytes = lastPad ? (lastTwoPad ? 1 : 2) : 3;
      const unsigned char decoded[3] = {
          static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4)),
          static_cast<unsigned char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)),
          static_cast<unsigned char>(((group[2] & 0x03) << 6) | group[3]),
      };
      std::memcpy(out, decoded, bytes);
      out += bytes;
      // Decoding ends with the first group that holds a pad, and any text after it is ignored. A
      // last group of fewer than four characters yields no bytes.
      if (pads != 0) break;
      count = 0;
      lastPad = lastTwoPad = false;
    }
  }
  SetCode(rc, b64_ok);
  return static_cast<std::size_t>(out - dest);
}

}  // namespace

std::size_t b64_encode_plain(const void* src, std::size_t srcLen, char* dest, std::size_t destSize) {
  return Encode(static_cast<const unsigned char*>(src), srcLen, dest, destSize, 0, nullptr);
}

std::size_t b64_encode2(const void* src, std::size_t srcLen, char* dest, std::size_t destSize, unsigned flags,
                        int lineLen, int* rc) {
  std::size_t length = 0;
  switch (flags & b64_line_mask) {
    case b64_line_from_argument:
      // A negative length selects 64. One that is not a multiple of 4 is rounded up, 70 becoming
      // 72, so lines end on whole groups.
      if (lineLen < 0) lineLen = kDefaultLineLength;
      if (!ORVANE_CHECK(0 == (lineLen % 4))) lineLen += 4 - lineLen % 4;
      length = static_cast<std::size_t>(lineLen);
      break;
    case b64_no_lines:
      length = 0;
      break;
    case b64_lines_64:
      length = 64;
      break;
    case b64_lines_76:
      length = 76;
      break;
    // Unknown line flags encode without breaks.
    default:
      ORVANE_CHECK_MSG((flags & b64_line_mask) <= b64_lines_76, "Bad line length flag specified to b64_encode2()");
      length = 0;
      break;
  }
  return Encode(static_cast<const unsigned char*>(src), srcLen, dest, destSize, length, rc);
}

std::size_t b64_decode_plain(const char* src, std::size_t srcLen, void* dest, std::size_t destSize) {
  return Decode(src, srcLen, static_cast<unsigned char*>(dest), destSize, 0, nullptr, nullptr);
}

std::size_t b64_decode_checked(const char* src, std::size_t srcLen, void* dest, std::size_t destSize, unsigned flags,
                               const char** badChar, int* rc) {
  return Decode(src, srcLen, static_cast<unsigned char*>(dest), destSize, flags, badChar, rc);
}

const char* b64_error_text(int code, std::size_t* length) {
  static constexpr const char* kTexts[] = {
      "Operation was successful",
      "The given translation buffer was not of sufficient size",
      "The input did not represent a fully formed stream of octet couplings",
      "Invalid data",
  };
  // Codes outside 0 to 3 give the empty text, with length 0.
  const char* text = code >= 0 && code < 4 ? kTexts[code] : "";
  if (length) *length = std::strlen(text);
  return text;
}

namespace orvane {

std::string Base64Encode(const void* data, int length, int lineLength) {
  // A negative length, or a null pointer with bytes to read, gives the empty string.
  if (length < 0 || (!data && length > 0)) return {};
  const auto size = static_cast<std::size_t>(length);
  std::string text;
  // 0 means no line breaks; any other value goes to b64_encode2, where a negative one means 64
  // characters a line.
  if (lineLength == 0) {
    text.resize(b64_encode_plain(data, size, nullptr, 0));
    text.resize(b64_encode_plain(data, size, text.data(), text.size()));
  } else {
    text.resize(b64_encode2(data, size, nullptr, 0, b64_line_from_argument, lineLength, nullptr));
    text.resize(b64_encode2(data, size, text.data(), text.size(), b64_line_from_argument, lineLength, nullptr));
  }
  return text;
}

std::string Base64EncodeString(const std::string& data) { return Base64EncodeString(data, 0); }

std::string Base64EncodeString(const std::string& data, int lineLength) {
  // Sizes beyond INT_MAX cannot be passed as int and give the empty string.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return {};
  return Base64Encode(data.data(), static_cast<int>(data.size()), lineLength);
}

std::string Base64Decode(const std::string& text) {
  // The buffer starts at the bound and is cut to the bytes written. With no flags, white space and
  // unknown characters are skipped.
  std::string bytes(b64_decode_plain(text.data(), text.size(), nullptr, 0), '\0');
  bytes.resize(b64_decode_plain(text.data(), text.size(), bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace orvane
