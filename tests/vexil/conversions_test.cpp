/*
 * Tests conversions between the single-byte ANSI code page, UTF-8 and wide strings, in their
 * returning, in-place and appending forms. It also covers ASCII-only case change, zero-filled
 * number text, hex output and KOI8 byte mapping. The returning forms are called with const
 * strings, while a non-const string selects the in-place form; that is why the round-trip test
 * wraps its input in std::as_const. Number texts that would overflow their buffer are refused
 * through the run-time's invalid-argument handler, which reports on the CRT channel while the
 * framework's initializer is alive.
 */
#include "vexil/text/conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "vexil/log/check_channels.h"
#include "vexil/runtime/initializer.h"

namespace {

struct pair_case {
  std::string ansi;
  std::string utf8;
};

class AnsiUtf8 : public ::testing::TestWithParam<pair_case> {};

TEST_P(AnsiUtf8, ConvertsBothWays) {
  EXPECT_EQ(vexil::ansi_to_utf8(GetParam().ansi), GetParam().utf8);
  EXPECT_EQ(vexil::utf8_to_ansi(GetParam().utf8), GetParam().ansi);
}

// Each pair must convert exactly in both directions, and the empty pair checks that empty input
// gives empty output.
INSTANTIATE_TEST_SUITE_P(Windows1251, AnsiUtf8,
                         ::testing::Values(pair_case{"\xD1\xC1\xC5\xD0", "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0"},  // СБЕР
                                           pair_case{"\xA8", "\xD0\x81"},                                      // Ё
                                           pair_case{"\xB9", "\xE2\x84\x96"},                                  // №
                                           pair_case{"\x88", "\xE2\x82\xAC"},                                  // €
                                           pair_case{"abc 123", "abc 123"}, pair_case{"", ""}));

// Every byte from 1 to 255 must come back unchanged; the UTF-8 form is longer because some bytes
// need several UTF-8 bytes.
TEST(Conversions, EveryNonZeroByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string utf8 = vexil::ansi_to_utf8(std::as_const(all));
  EXPECT_GT(utf8.size(), all.size());
  EXPECT_EQ(vexil::utf8_to_ansi(utf8), all);
}

// Bad or unmappable input gives a replacement instead of vanishing; for the encoded surrogate, the
// wide form holds one U+FFFD for each of the 3 input bytes.
TEST(Conversions, UnmappableAndInvalidInputIsReplacedNotDropped) {
  EXPECT_EQ(vexil::utf8_to_ansi(std::string("\xCE\x94")), "?");    // Δ
  EXPECT_EQ(vexil::utf8_to_ansi(std::string("\xC3\x28")), "?(");   // invalid UTF-8
  EXPECT_EQ(vexil::utf8_to_ansi(std::string("a\xF0\x9F")), "a?");  // cut-off sequence
  std::wstring wide;
  ASSERT_TRUE(vexil::utf8_to_wide(wide, vexil::string_ref("\xED\xA0\x80")));  // an encoded surrogate
  EXPECT_EQ(wide, std::wstring(3, L'\xFFFD'));
}

TEST(Conversions, InPlaceFormsReplaceTheText) {
  std::string text = "\xD1\xC1\xC5\xD0";
  vexil::ansi_to_utf8(text);
  EXPECT_EQ(text, "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0");
  vexil::utf8_to_ansi(text);
  EXPECT_EQ(text, "\xD1\xC1\xC5\xD0");
}

// Appending forms add to the existing text and return true; the explicit lengths keep the embedded
// zero, which a C string would cut off.
TEST(Conversions, AppendingFormsAppendAndKeepEmbeddedZeros) {
  std::string out = "x";
  EXPECT_TRUE(vexil::ansi_to_utf8(out, vexil::string_ref(std::string("a\0b", 3))));
  EXPECT_EQ(out, std::string("xa\0b", 4));
  std::wstring wide;
  EXPECT_TRUE(vexil::ansi_to_wide(wide, std::string()));
  EXPECT_TRUE(wide.empty());
  EXPECT_EQ(vexil::ansi_to_wide(std::string("\xC0")), L"\x0410");
  EXPECT_EQ(vexil::wide_to_ansi(std::wstring(L"\x0410")), "\xC0");
  vexil::wstring framework = L">";
  EXPECT_TRUE(vexil::internals::widen(framework, vexil::string_ref("\xD1")));
  EXPECT_EQ(framework, L">\x0421");
}

// Only a to z change; bytes above 127, including multi-byte sequences, stay as they are.
TEST(Conversions, CaseChangesOnlyAsciiLetters) {
  std::string text = "abc.de1 \xE0\xFF \xD0\xB8 z";
  vexil::to_upper(text);
  EXPECT_EQ(text, "ABC.DE1 \xE0\xFF \xD0\xB8 Z");
  vexil::to_lower(text);
  EXPECT_EQ(text, "abc.de1 \xE0\xFF \xD0\xB8 z");
}

struct int_case {
  int value;
  int width;
  const char* text;
};

class IntText : public ::testing::TestWithParam<int_case> {};

// Width counts the whole text, sign included, so -42 at width 5 gives "-0042"; a zero or negative
// width, or a number already longer than the width, is printed as it is.
TEST_P(IntText, ZeroFillsToWidth) { EXPECT_EQ(vexil::to_string(GetParam().value, GetParam().width), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, IntText,
                         ::testing::Values(int_case{7, 3, "007"}, int_case{-42, 5, "-0042"},
                                           int_case{123456, 3, "123456"}, int_case{5, 0, "5"}, int_case{5, -1, "5"},
                                           int_case{-2147483647 - 1, -1, "-2147483648"}, int_case{0, 2, "00"}));

// The second argument is the number of digits after the point and the third is a zero-filled total
// width, sign included: -1.5 with 1 digit at width 6 gives "-001.5". A negative digit count gives
// six digits, and zero digits drops the point.
TEST(Conversions, DoubleTextIsFixedPointWithAPoint) {
  EXPECT_EQ(vexil::to_string(3.14159, 2, 8), "00003.14");
  EXPECT_EQ(vexil::to_string(2.5, -1, 0), "2.500000");
  EXPECT_EQ(vexil::to_string(-1.5, 1, 6), "-001.5");
  EXPECT_EQ(vexil::to_string(1.0, 0, 0), "1");
}

struct refusal_case {
  const char* name;
  std::string (*make)();
  std::size_t length;  // 0: refused
};

class NumberTextBound : public ::testing::TestWithParam<refusal_case> {};

// The run-time's handler hears of a refused text on the CRT channel, and the
// text is empty; the longest text that fits comes back whole, unreported.
TEST_P(NumberTextBound, TooLongIsReportedToTheRunTimeAndEmpty) {
  // The framework's handler of the run-time's reports is there while it runs.
  const vexil::internals::initializer started;
  vexil_test::capture_layer layer;
  std::vector<std::wstring> journal;
  vexil_test::capture_transport transport(layer, L"crt", journal);
  vexil::log::channel crt = vexil::log::crt_channel::channel();
  crt.inject(transport);
  // The presenter is installed before make runs, so any check raised by the refusal is recorded
  // rather than shown.
  vexil_test::scoped_presenter sink;
  const std::string text = GetParam().make();
  // Ejected before the assertions so a failing ASSERT cannot leave this local transport on the
  // channel.
  crt.eject(transport);

  EXPECT_EQ(text.size(), GetParam().length);
  const bool refused = GetParam().length == 0;
  ASSERT_EQ(layer.records.size(), refused ? 1u : 0u);
  EXPECT_EQ(sink.presenter.shown().size(), refused ? vexil_test::check_reports : 0u);
  if (refused) {
    EXPECT_EQ(layer.records[0].severity, vexil::log::severity_panic);
    EXPECT_EQ(layer.records[0].message.rfind(L"CRT detects an invalid argument: expression \"", 0), 0u)
        << layer.records[0].message;
  }
}

// Each bound is tested at its largest accepted width and one past it: for int, 255 fits and 256 is
// refused; for double, 511 fits and 512 is refused. The 1e308 case with 300 digits is refused for
// its digits alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextBound,
    ::testing::Values(refusal_case{"IntWidth255Fits", [] { return vexil::to_string(7, 255); }, 255},
                      refusal_case{"IntWidth256", [] { return vexil::to_string(7, 256); }, 0},
                      refusal_case{"NegativeIntWidth256", [] { return vexil::to_string(-7, 256); }, 0},
                      refusal_case{"DoubleWidth511Fits", [] { return vexil::to_string(1.5, 1, 511); }, 511},
                      refusal_case{"DoubleWidth512", [] { return vexil::to_string(1.5, 1, 512); }, 0},
                      refusal_case{"DoubleDigitsBeyondTheBuffer", [] { return vexil::to_string(1e308, 300, 0); },
                                   0}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// The number is made while a locale with a decimal comma is active, and the locale is set back to
// "C" before any assertion, so a failure cannot leave it changed for later tests.
TEST(Conversions, NumberTextsIgnoreTheProcessLocale) {
  // scripts/setup makes ru_RU.UTF-8.
  const char* changed = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  if (!changed) changed = std::setlocale(LC_ALL, "de_DE.UTF-8");
  ASSERT_TRUE(changed) << "no locale with a decimal comma installed";
  const char point = *std::localeconv()->decimal_point;
  const std::string number = vexil::to_string(2.5, 1, 0);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(point, ',');
  EXPECT_EQ(number, "2.5");
}

TEST(Conversions, HexAndKoi8) {
  // Two uppercase hex digits are written per byte, zero bytes included.
  EXPECT_EQ(vexil::to_hex(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  EXPECT_EQ(vexil::to_hex(""), "");
  char koi8[] = "\xC0\xC1\xE1\xA3\xB3z\0\xC1";
  // A length of -1 converts up to the first zero byte, so the byte after the embedded zero stays
  // as it was.
  vexil::koi8_to_cp1251(koi8, -1);
  EXPECT_EQ(std::string(koi8, 8), std::string("\xFE\xE0\xC0\xA3\xB3z\0\xC1", 8));
}

TEST(Conversions, StringCrcIsTheChecksum) { EXPECT_EQ(vexil::crc32("123456789"), 0xCBF43926u); }

}  // namespace
