#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lumero::platform;

std::wstring to_wide(unsigned page, const std::string& text) {
  std::wstring out(multibyte_to_wide(page, text.data(), text.size(), nullptr, 0), L'\0');
  EXPECT_EQ(multibyte_to_wide(page, text.data(), text.size(), out.data(), out.size()), out.size());
  return out;
}

std::string to_narrow(unsigned page, const std::wstring& text) {
  std::string out(wide_to_multibyte(page, text.data(), text.size(), nullptr, 0), '\0');
  EXPECT_EQ(wide_to_multibyte(page, text.data(), text.size(), out.data(), out.size()), out.size());
  return out;
}

struct byte_case {
  unsigned page;
  unsigned char byte;
  wchar_t symbol;
};

class SingleByte : public ::testing::TestWithParam<byte_case> {};

TEST_P(SingleByte, MapsBothWays) {
  const byte_case& c = GetParam();
  const std::string byte(1, static_cast<char>(c.byte));
  EXPECT_EQ(to_wide(c.page, byte), std::wstring(1, c.symbol));
  EXPECT_EQ(to_narrow(c.page, std::wstring(1, c.symbol)), byte);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SingleByte,
    ::testing::Values(byte_case{CP_WINDOWS_1251, 0xC0, L'\x0410'}, byte_case{CP_WINDOWS_1251, 0xFF, L'\x044F'},
                      byte_case{CP_WINDOWS_1251, 0xA8, L'\x0401'}, byte_case{CP_WINDOWS_1251, 0xB8, L'\x0451'},
                      byte_case{CP_WINDOWS_1251, 0xB9, L'\x2116'}, byte_case{CP_WINDOWS_1251, 0x88, L'\x20AC'},
                      byte_case{CP_WINDOWS_1251, 0x98, L'\x0098'}, byte_case{CP_WINDOWS_1251, 0x41, L'A'},
                      byte_case{CP_WINDOWS_1252, 0x80, L'\x20AC'}, byte_case{CP_WINDOWS_1252, 0xE9, L'\x00E9'},
                      byte_case{CP_WINDOWS_1252, 0x81, L'\x0081'}, byte_case{CP_WINDOWS_1252, 0x9F, L'\x0178'}));

TEST(CodePage, EveryByteRoundTripsInBothSingleBytePages) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  for (unsigned page : {CP_WINDOWS_1251, CP_WINDOWS_1252}) {
    const std::wstring wide = to_wide(page, all);
    EXPECT_EQ(to_narrow(page, wide), all) << page;
    EXPECT_EQ(to_wide(CP_UTF8, to_narrow(CP_UTF8, wide)), wide) << page;
  }
}

TEST(CodePage, UnmappableSymbolsBecomeQuestionMarks) {
  EXPECT_EQ(to_narrow(CP_WINDOWS_1251, L"a\x0394\x00E9"), "a??");
  EXPECT_EQ(to_narrow(CP_WINDOWS_1252, L"\x0410"), "?");
}

struct utf8_case {
  std::string text;
  std::wstring wide;
};

class Utf8 : public ::testing::TestWithParam<utf8_case> {};

TEST_P(Utf8, DecodesWithReplacement) { EXPECT_EQ(to_wide(CP_UTF8, GetParam().text), GetParam().wide); }

INSTANTIATE_TEST_SUITE_P(Cases, Utf8,
                         ::testing::Values(utf8_case{"\xC3\x28", L"\xFFFD("}, utf8_case{"\xF0\x9F\x98\x80", L"\x1F600"},
                                           utf8_case{"\xE2\x82", L"\xFFFD"}, utf8_case{"\xC0\xAF", L"\xFFFD\xFFFD"},
                                           utf8_case{"\xF5\x80", L"\xFFFD\xFFFD"},
                                           utf8_case{std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
                                           utf8_case{"\xED\x9F\xBF", L"\xD7FF"}));

TEST(CodePage, EncodesInvalidCodePointsAsReplacement) {
  EXPECT_EQ(to_narrow(CP_UTF8, std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(to_narrow(CP_UTF8, std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(to_narrow(CP_UTF8, L"\x1F600"), "\xF0\x9F\x98\x80");
}

TEST(CodePage, SettingChoosesThePage) {
  EXPECT_EQ(ansi_code_page_setting(nullptr), CP_WINDOWS_1251);
  EXPECT_EQ(ansi_code_page_setting("1251"), CP_WINDOWS_1251);
  EXPECT_EQ(ansi_code_page_setting("1252"), CP_WINDOWS_1252);
  EXPECT_EQ(ansi_code_page_setting("koi8"), CP_WINDOWS_1251);
}

}  // namespace
