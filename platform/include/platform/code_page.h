#pragma once
// Code pages: conversion between narrow text and wide text (one wchar_t per
// code point) with our own tables, independent of the process locale.
//
// "The ANSI code page" is one process-wide code page, Windows-1251 unless the
// environment variable LUMERO_ANSI_CODE_PAGE names another (1251 or 1252),
// read once. Conversion never fails on non-empty input: a character the code
// page cannot hold becomes '?', invalid UTF-8 becomes U+FFFD. Bytes a code
// page leaves unassigned map to the code point of the same value, so every
// byte survives a round trip through wide text.

#include <cstddef>

namespace lumero::platform {

inline constexpr unsigned CP_ACP = 0;  // the ANSI code page
inline constexpr unsigned CP_WINDOWS_1251 = 1251;
inline constexpr unsigned CP_WINDOWS_1252 = 1252;
inline constexpr unsigned CP_UTF8 = 65001;

// The code page CP_ACP stands for, chosen once from LUMERO_ANSI_CODE_PAGE.
unsigned ansi_code_page() noexcept;

// The code page a value of LUMERO_ANSI_CODE_PAGE chooses: "1252" gives
// Windows-1252; anything else, or no value, Windows-1251.
unsigned ansi_code_page_setting(const char* value) noexcept;

// Converts length bytes (zero bytes included) to wide text. With a null out
// only measures. Returns the number of wide symbols, or 0 with the last error
// set when length is 0, the code page is unknown or capacity is too small.
std::size_t multibyte_to_wide(unsigned code_page, const char* text, std::size_t length, wchar_t* out,
                              std::size_t capacity) noexcept;

// The reverse; returns the number of bytes.
std::size_t wide_to_multibyte(unsigned code_page, const wchar_t* text, std::size_t length, char* out,
                              std::size_t capacity) noexcept;

}  // namespace lumero::platform
