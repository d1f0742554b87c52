#pragma once
// Conversions between the ANSI code page, UTF-8 and wide text, case
// conversion and number texts. None depends on the process locale.
//
// The appending forms add to out, which callers pass empty, and return true on
// success; they fail only when the platform converts nothing, and then leave
// out as it was. The value and in-place forms turn a failure into an empty
// result.

#include <string>

#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil {

bool ansi_to_wide(wstring& out, string_ref_t<char> text);
bool ansi_to_wide(std::wstring& out, string_ref_t<char> text);
bool ansi_to_wide(std::wstring& out, const std::string& text);
bool utf8_to_wide(wstring& out, string_ref_t<char> text);
bool utf8_to_wide(std::wstring& out, string_ref_t<char> text);
bool wide_to_utf8(std::string& out, string_ref_t<wchar_t> text);
bool wide_to_ansi(std::string& out, string_ref_t<wchar_t> text);
bool wide_to_ansi(std::string& out, const std::wstring& text);
bool wide_to_ansi(string& out, string_ref_t<wchar_t> text);
bool ansi_to_utf8(std::string& out, string_ref_t<char> text);
bool utf8_to_ansi(std::string& out, string_ref_t<char> text);

std::string ansi_to_utf8(const std::string& text);
void ansi_to_utf8(std::string& text);
std::string utf8_to_ansi(const std::string& text);
void utf8_to_ansi(std::string& text);
std::wstring ansi_to_wide(const std::string& text);
std::string wide_to_ansi(const std::wstring& text);

// In place; only the ASCII letters change, every other byte stays.
void to_upper(std::string& text);
void to_lower(std::string& text);

// Decimal text, zero-filled to width when width > 0 (the sign counts towards
// the width; a longer number is not cut).
std::string to_string(int value, int width);
// Fixed-point text with precision decimals (six when precision < 0),
// zero-filled to width when width > 0; always a '.' as decimal point.
std::string to_string(double value, int precision, int width);
// A number text longer than its buffer (255 symbols for an int, 511 for a
// double) is refused: an invalid-argument report to the run-time's handler,
// and an empty text.

// Two upper-case hexadecimal digits per byte.
std::string to_hex(const std::string& bytes);

// CRC-32 of the string's bytes.
unsigned int crc32(const std::string& text);

// Maps the KOI8-R letters (0xC0-0xFF) of the first length bytes (-1: up to
// the terminator) to their Windows-1251 positions in place; returns text.
char* koi8_to_cp1251(char* text, int length);

namespace internals {
// Appends the ANSI text converted to wide text; true when something was converted or the text is empty.
inline bool widen(wstring& out, string_ref_t<char> text) { return ansi_to_wide(out, text); }
}  // namespace internals

}  // namespace vexil
