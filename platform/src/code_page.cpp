/*
 * Converts between wide strings and byte strings in UTF-8 or in one of two single-byte code pages.
 * CP_ACP stands for the page picked by the LUMERO_ANSI_CODE_PAGE environment variable. Each
 * single-byte page is a 128-entry table for bytes 0x80-0xFF, wrapped in single_byte, which also
 * builds the reverse map used for encoding. UTF-8 is handled one character at a time by
 * decode_utf8 and encode_utf8. Both public conversions only count when out is null, so a caller
 * can size a buffer first and then convert into it; every failure returns 0 and sets the last
 * error.
 */
#include "platform/code_page.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/last_error.h"

namespace lumero::platform {

namespace {

// The upper halves (0x80-0xFF) of the single-byte code pages; unassigned bytes
// map to the code point of the same value.
constexpr std::array<char16_t, 128> windows_1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Entries for 0xA0-0xFF equal the byte itself; only the first 32 entries (0x80-0x9F) come from
// specials.
constexpr std::array<char16_t, 128> windows_1252 = [] {
  std::array<char16_t, 128> table{};
  const char16_t specials[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) table[i] = specials[i];
  for (int i = 32; i < 128; ++i) table[i] = static_cast<char16_t>(0x80 + i);
  return table;
}();

class single_byte {
 public:
  explicit single_byte(const std::array<char16_t, 128>& upper) : m_upper(upper) {
    // emplace keeps the first byte seen for a code point, so a code point listed twice encodes to
    // the lower byte.
    for (unsigned i = 0; i < 128; ++i) m_reverse.emplace(upper[i], static_cast<char>(0x80 + i));
  }
  // Bytes below 0x80 pass through unchanged in both pages.
  wchar_t to_wide(unsigned char byte) const { return byte < 0x80 ? byte : m_upper[byte - 0x80]; }
  char to_byte(wchar_t symbol) const {
    if (static_cast<std::uint32_t>(symbol) < 0x80) return static_cast<char>(symbol);
    const auto found = m_reverse.find(static_cast<std::uint32_t>(symbol));
    // Characters with no byte in the page become '?', so encoding never fails on a single
    // character.
    return found == m_reverse.end() ? '?' : found->second;
  }

 private:
  // Refers to the namespace-scope tables, which live as long as the function-local pages built
  // from them.
  const std::array<char16_t, 128>& m_upper;
  std::map<std::uint32_t, char> m_reverse;
};

const single_byte* single_byte_page(unsigned code_page) {
  // Built once on the first call; later calls only pick one of them.
  static const single_byte cp1251(windows_1251);
  static const single_byte cp1252(windows_1252);
  // Any page other than these two gives null, which callers report as EINVAL.
  if (code_page == CP_ACP) code_page = ansi_code_page();
  if (code_page == CP_WINDOWS_1251) return &cp1251;
  if (code_page == CP_WINDOWS_1252) return &cp1252;
  return nullptr;
}

constexpr wchar_t replacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[0..length); invalid input yields U+FFFD
// for each maximal ill-formed subpart.
std::size_t decode_utf8(const unsigned char* text, std::size_t length, wchar_t& symbol) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    symbol = lead;
    return 1;
  }
  std::size_t needed;
  std::uint32_t value;
  // low and high bound the first continuation byte. E0 and F0 raise low to reject overlong forms,
  // ED lowers high to keep out surrogates, and F4 lowers it so nothing goes past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // C0, C1, F5-FF and stray continuation bytes 80-BF each become one U+FFFD and consume one
    // byte.
    symbol = replacement;
    return 1;
  }
  std::size_t used = 1;
  for (; used <= needed; ++used) {
    if (used >= length) break;
    const unsigned char next = text[used];
    if (next < low || next > high) break;
    // Only the first continuation byte has the narrowed range; later ones accept the full 80-BF.
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  // Stopping early, at the end of input or on a bad byte, gives one U+FFFD for the bytes used so
  // far, and the bad byte is decoded by the next call. For E2 41, E2 yields U+FFFD (returns 1),
  // then 41 yields 'A'.
  if (used <= needed) {
    symbol = replacement;
    return used;
  }
  // For E2 82 AC, value goes 0x2, 0x82, 0x20AC and 3 is returned.
  symbol = static_cast<wchar_t>(value);
  return used;
}

std::size_t encode_utf8(wchar_t symbol, char* out) {
  std::uint32_t value = static_cast<std::uint32_t>(symbol);
  // Surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD, written as three
  // bytes.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = replacement;
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return 4;
}

// Lets an error path set the code and bail out in a single expression.
bool fail(unsigned long code) {
  set_last_error(code);
  return false;
}

}  // namespace

unsigned ansi_code_page_setting(const char* value) noexcept {
  // Only the exact text "1252" picks that page; an unset variable or any other value gives 1251.
  if (value && std::strcmp(value, "1252") == 0) return CP_WINDOWS_1252;
  return CP_WINDOWS_1251;
}

unsigned ansi_code_page() noexcept {
  // Read once, so later changes to the variable do not affect a running process.
  static const unsigned page = ansi_code_page_setting(std::getenv("LUMERO_ANSI_CODE_PAGE"));
  return page;
}

std::size_t multibyte_to_wide(unsigned code_page, const char* text, std::size_t length, wchar_t* out,
                              std::size_t capacity) noexcept {
  // Empty input counts as an error, so a return of 0 always means failure.
  if (!text || length == 0) return fail(EINVAL), 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t count = 0;
  if (code_page == CP_UTF8) {
    for (std::size_t i = 0; i < length;) {
      wchar_t symbol;
      i += decode_utf8(bytes + i, length - i, symbol);
      if (out) {
        // Stops at the first character that does not fit, after the earlier characters have
        // already been written.
        if (count >= capacity) return fail(ENOBUFS), 0;
        out[count] = symbol;
      }
      ++count;
    }
    return count;
  }
  const single_byte* page = single_byte_page(code_page);
  if (!page) return fail(EINVAL), 0;
  // A single-byte page gives one wide character per byte, so the whole output must fit before
  // anything is written.
  if (out && capacity < length) return fail(ENOBUFS), 0;
  if (out)
    for (std::size_t i = 0; i < length; ++i) out[i] = page->to_wide(bytes[i]);
  return length;
}

std::size_t wide_to_multibyte(unsigned code_page, const wchar_t* text, std::size_t length, char* out,
                              std::size_t capacity) noexcept {
  if (!text || length == 0) return fail(EINVAL), 0;
  std::size_t count = 0;
  if (code_page == CP_UTF8) {
    for (std::size_t i = 0; i < length; ++i) {
      char encoded[4];
      const std::size_t size = encode_utf8(text[i], encoded);
      if (out) {
        // Needs room for the whole sequence, so a sequence is never split; count > capacity guards
        // the subtraction from wrapping.
        if (count > capacity || capacity - count < size) return fail(ENOBUFS), 0;
        std::memcpy(out + count, encoded, size);
      }
      count += size;
    }
    return count;
  }
  const single_byte* page = single_byte_page(code_page);
  if (!page) return fail(EINVAL), 0;
  if (out && capacity < length) return fail(ENOBUFS), 0;
  if (out)
    for (std::size_t i = 0; i < length; ++i) out[i] = page->to_byte(text[i]);
  return length;
}

}  // namespace lumero::platform
