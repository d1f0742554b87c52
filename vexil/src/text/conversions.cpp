/*
 * Converts text between the ANSI code page, UTF-8 and wide characters through platform code-page
 * calls. It also formats numbers and provides hex, case, CRC and KOI8-R helpers. Each narrow/wide
 * conversion first measures its output, then converts into scratch space from the framework
 * allocator and appends the result to the output. ANSI/UTF-8 conversions go through a wide
 * intermediate. Forms returning bool report failure, while forms returning strings give an empty
 * string on failure. Number texts come from std::to_chars, and any that are too long are refused
 * with an invalid-argument report.
 */
#include "vexil/text/conversions.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/code_page.h"
#include "platform/crt_reports.h"
#include "vexil/checksum.h"

namespace vexil {

namespace {

namespace cp = lumero::platform;

// A scratch buffer from the framework allocator, given back on every way out.
template <typename C>
class scratch {
 public:
  // The same size given to allocate is handed back to deallocate.
  explicit scratch(std::size_t size) : m_size(size), m_data(allocator<C>().allocate(size)) {}
  ~scratch() { allocator<C>().deallocate(m_data, m_size); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  C* data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }

 private:
  std::size_t m_size;
  C* m_data;
};

// Measure, convert into scratch space of n + 1 symbols, append.
template <typename Out>
bool narrow_to_wide(Out& out, unsigned code_page, string_ref_t<char> text) {
  // Empty input succeeds without touching out.
  if (text.empty()) return true;
  // The call with a null buffer returns the symbol count needed, and zero stops the conversion as
  // a failure.
  const std::size_t n = cp::multibyte_to_wide(code_page, text.data(), text.length(), nullptr, 0);
  if (n == 0) return false;
  scratch<wchar_t> buffer(n + 1);
  const std::size_t m = cp::multibyte_to_wide(code_page, text.data(), text.length(), buffer.data(), buffer.size());
  if (m == 0) return false;
  // Only the m converted symbols are appended, so no terminator reaches out and its earlier
  // content is kept.
  out.append(buffer.data(), m);
  return true;
}

// Mirrors narrow_to_wide in the other direction.
template <typename Out>
bool wide_to_narrow(Out& out, unsigned code_page, string_ref_t<wchar_t> text) {
  if (text.empty()) return true;
  const std::size_t n = cp::wide_to_multibyte(code_page, text.data(), text.length(), nullptr, 0);
  if (n == 0) return false;
  scratch<char> buffer(n + 1);
  const std::size_t m = cp::wide_to_multibyte(code_page, text.data(), text.length(), buffer.data(), buffer.size());
  if (m == 0) return false;
  out.append(buffer.data(), m);
  return true;
}

// Zero-fills a number text to width after its sign, as printf's 0 flag does.
std::string zero_fill(std::string text, int width) {
  // Example: "-42" at width 6 becomes "-00042", and a width not above the text's size leaves it
  // unchanged.
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return text;
  const std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  text.insert(digits, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

// Number texts, terminator included, fit buffers of these sizes.
constexpr std::size_t int_text_size = 256;
constexpr std::size_t double_text_size = 512;

// A number text that does not fit is refused the way the run-time's secure
// formatting refuses it: an invalid-argument report, then an empty text.
std::string refuse_number_text(unsigned int line) {
  // The empty wide literal joined to __FILE__ makes the file name a wide string.
  cp::report_invalid_parameter(L"length < sizeof buffer", L"vexil::to_string", L"" __FILE__, line);
  return std::string();
}

}  // namespace

bool ansi_to_wide(wstring& out, string_ref_t<char> text) { return narrow_to_wide(out, cp::CP_ACP, text); }
bool ansi_to_wide(std::wstring& out, string_ref_t<char> text) { return narrow_to_wide(out, cp::CP_ACP, text); }
bool ansi_to_wide(std::wstring& out, const std::string& text) {
  return narrow_to_wide(out, cp::CP_ACP, string_ref_t<char>(text));
}
bool utf8_to_wide(wstring& out, string_ref_t<char> text) { return narrow_to_wide(out, cp::CP_UTF8, text); }
bool utf8_to_wide(std::wstring& out, string_ref_t<char> text) { return narrow_to_wide(out, cp::CP_UTF8, text); }
bool wide_to_utf8(std::string& out, string_ref_t<wchar_t> text) { return wide_to_narrow(out, cp::CP_UTF8, text); }
bool wide_to_ansi(std::string& out, string_ref_t<wchar_t> text) { return wide_to_narrow(out, cp::CP_ACP, text); }
bool wide_to_ansi(std::string& out, const std::wstring& text) {
  return wide_to_narrow(out, cp::CP_ACP, string_ref_t<wchar_t>(text));
}
bool wide_to_ansi(string& out, string_ref_t<wchar_t> text) { return wide_to_narrow(out, cp::CP_ACP, text); }

// If the first stage fails, out is untouched; the second stage appends only on success.
bool ansi_to_utf8(std::string& out, string_ref_t<char> text) {
  wstring wide;
  return ansi_to_wide(wide, text) && wide_to_utf8(out, string_ref_t<wchar_t>(wide));
}

bool utf8_to_ansi(std::string& out, string_ref_t<char> text) {
  wstring wide;
  return utf8_to_wide(wide, text) && wide_to_ansi(out, string_ref_t<wchar_t>(wide));
}

// A failure gives an empty string, which cannot be told apart from converting empty input.
std::string ansi_to_utf8(const std::string& text) {
  std::string out;
  if (!ansi_to_utf8(out, string_ref_t<char>(text))) out.clear();
  return out;
}

// Swaps in the result, so a failed conversion leaves text empty rather than unchanged.
void ansi_to_utf8(std::string& text) {
  std::string out = ansi_to_utf8(static_cast<const std::string&>(text));
  text.swap(out);
}

std::string utf8_to_ansi(const std::string& text) {
  std::string out;
  if (!utf8_to_ansi(out, string_ref_t<char>(text))) out.clear();
  return out;
}

void utf8_to_ansi(std::string& text) {
  std::string out = utf8_to_ansi(static_cast<const std::string&>(text));
  text.swap(out);
}

std::wstring ansi_to_wide(const std::string& text) {
  std::wstring out;
  if (!ansi_to_wide(out, text)) out.clear();
  return out;
}

std::string wide_to_ansi(const std::wstring& text) {
  std::string out;
  if (!wide_to_ansi(out, text)) out.clear();
  return out;
}

// Only the ASCII letters change; bytes above 0x7F stay as they are whatever the locale.
void to_upper(std::string& text) {
  for (char& symbol : text)
    if (symbol >= 'a' && symbol <= 'z') symbol = static_cast<char>(symbol - 'a' + 'A');
}

void to_lower(std::string& text) {
  for (char& symbol : text)
    if (symbol >= 'A' && symbol <= 'Z') symbol = static_cast<char>(symbol - 'A' + 'a');
}

std::string to_string(int value, int width) {
  // The longest 32-bit int text, -2147483648, takes 11 characters.
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // A width that cannot fit is refused before any padding is made.
  if (width > 0 && static_cast<std::size_t>(width) >= int_text_size) return refuse_number_text(__LINE__);
  std::string text = zero_fill(std::string(buffer, result.ptr), width);
  if (text.size() >= int_text_size) return refuse_number_text(__LINE__);
  return text;
}

std::string to_string(double value, int precision, int width) {
  char buffer[double_text_size];
  // A negative precision means six digits, as in printf's default.
  const auto result = precision >= 0
                          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision)
                          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  // Longer than the whole buffer: too long for its text as well.
  if (result.ec != std::errc()) return refuse_number_text(__LINE__);
  // The same width bound as for integers, here against 512.
  if (width > 0 && static_cast<std::size_t>(width) >= double_text_size) return refuse_number_text(__LINE__);
  std::string text(buffer, result.ptr);
  // to_chars writes "inf", "-inf" or "nan" for non-finite values, and fixed digits contain neither
  // 'i' nor 'n'.
  const bool finite = text.find_first_of("in") == std::string::npos;
  if (finite) {
    text = zero_fill(std::move(text), width);
  } else if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  if (text.size() >= double_text_size) return refuse_number_text(__LINE__);
  return text;
}

// Two uppercase digits per byte, high nibble first, so bytes 0x0A 0xFF give "0AFF".
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2 + 1);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(digits[value >> 4]);
    text.push_back(digits[value & 0x0F]);
  }
  return text;
}

unsigned int crc32(const std::string& text) { return checksum::crc32(text.data(), text.size()); }

// Converts in place. A length of -1 means up to the terminator, and any other negative length
// converts nothing.
char* koi8_to_cp1251(char* text, int length) {
  // Alphabet positions (a = 0 ... ya = 31) of the KOI8-R letters 0xC0-0xDF;
  // 0xE0-0xFF are the same letters in capitals.
  static const unsigned char koi8_order[32] = {30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
                                               15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};
  if (!text) return text;
  const std::size_t count = length == -1 ? std::strlen(text) : length < 0 ? 0 : static_cast<std::size_t>(length);
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes below 0xC0 pass through unchanged.
    if (byte < 0xC0) continue;
    const unsigned letter = koi8_order[byte & 0x1F];
    // The case flips with the layout: bytes 0xC0-0xDF land in 0xE0-0xFF and bytes 0xE0-0xFF land
    // in 0xC0-0xDF, each at its table position.
    text[i] = static_cast<char>(byte < 0xE0 ? 0xE0 + letter : 0xC0 + letter);
  }
  return text;
}

}  // namespace vexil
