/*
 * Checks how numbers, digit symbols and GUIDs are turned into text, and how symbols are copied
 * into fixed-size buffers. integer_t renders a value in a given base with a minimum width. guid_t
 * and new_guid give the braced and bare GUID forms. The two symbol_traits copies differ: the
 * public one stops at a terminator, while the internal one copies exactly count symbols.
 */
#include "vexil/format/literals.h"

#include <gtest/gtest.h>

#include <set>

#include "capture.h"
#include "vexil/format/guid.h"
#include "vexil/text/symbol_traits.h"

namespace {

using namespace vexil_test;
using vexil::lit::integer_t;

// Builds the string from data() and length(), so the check does not rely on the literal being
// terminated.
template <typename Literal>
std::string text_of(const Literal& literal) {
  return std::string(literal.data(), literal.data() + literal.length());
}

// The second argument is a minimum width. Shorter values get leading zeros, and longer values keep
// every digit: 0x1AB at width 2 gives "1AB", and 0 at width 0 still gives "0".
TEST(Literals, DigitsAreZeroFilledAndNeverCut) {
  EXPECT_EQ(text_of(integer_t<unsigned int, char, 16>(0, 0)), "0");
  EXPECT_EQ(text_of(integer_t<unsigned int, char, 16>(0xAB, 4)), "00AB");
  EXPECT_EQ(text_of(integer_t<unsigned int, char, 16>(0x1AB, 2)), "1AB");
  EXPECT_EQ(text_of(integer_t<unsigned int, char, 16>(0xFFFFFFFFu, 0)), "FFFFFFFF");
  EXPECT_EQ(text_of(integer_t<unsigned char, char, 16>(0x0F, 2)), "0F");
  EXPECT_EQ(text_of(integer_t<unsigned char, char, 16>(0xFF, 7)), "00000FF");
  // Width 50 on an unsigned char in base 16 gives the same seven symbols as width 7, so the width
  // is held to the literal's own capacity.
  EXPECT_EQ(text_of(integer_t<unsigned char, char, 16>(0xFF, 50)), "00000FF");  // held to the capacity
  const integer_t<unsigned short, wchar_t, 10> day(7, 2);
  EXPECT_EQ(std::wstring(day.data(), day.length()), L"07");
  const integer_t<unsigned short, wchar_t, 10> big(65535, 0);
  EXPECT_EQ(std::wstring(big.data(), big.length()), L"65535");
}

TEST(Literals, DigitTable) {
  // Index 10 gives 'A' and index 35 gives 'Z', so the table runs through the ten digits and then
  // the uppercase letters, 36 entries in all.
  EXPECT_EQ(vexil::lit::internals::numeric_literas<char>::litera(35), 'Z');
  EXPECT_EQ(vexil::lit::internals::numeric_literas<wchar_t>::litera(10), L'A');
  scoped_presenter sink;
  // Index 36 is one past the table, and the call is expected to raise a check report.
  vexil::lit::internals::numeric_literas<char>::litera(36);
  EXPECT_EQ(sink.presenter.shown().size(), check_reports);
}

struct guid_case {
  vexil::GUID value;
  const char* text;
};

class GuidText : public ::testing::TestWithParam<guid_case> {};

TEST_P(GuidText, Renders) {
  const vexil::lit::guid_t text(GetParam().value);
  EXPECT_EQ(std::string(text.data(), text.length()), GetParam().text);
  // The rendered text is 38 symbols, braces included, and a terminator follows the closing brace.
  EXPECT_EQ(text.data()[38], '\0');
}

// The fourth group is the first two bytes of the array and the fifth group is the other six, each
// byte as two uppercase hex digits; in the first case, bytes 4 and 5 give "0405".
INSTANTIATE_TEST_SUITE_P(
    Cases, GuidText,
    ::testing::Values(guid_case{{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, "{00000001-0002-0003-0405-060708090A0B}"},
                      guid_case{{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "{00000000-0000-0000-0000-000000000000}"},
                      guid_case{{0xDEADBEEF, 0xABCD, 0xEF01, {0xFF, 0xFE, 0xA0, 0x0B, 0xC1, 0xD2, 0xE3, 0xF4}},
                                "{DEADBEEF-ABCD-EF01-FFFE-A00BC1D2E3F4}"}));

// The bare form is 36 symbols with hyphens at 8, 13, 18 and 23, and the braced form adds one
// symbol at each end; 100 calls must give 100 distinct values.
TEST(NewGuid, FormsAndFreshness) {
  const std::string bare = vexil::new_guid(false);
  ASSERT_EQ(bare.size(), 36u);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(bare[i], '-') << i;
  const std::string braced = vexil::new_guid(true);
  ASSERT_EQ(braced.size(), 38u);
  EXPECT_EQ(braced.front(), '{');
  EXPECT_EQ(braced.back(), '}');
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(vexil::new_guid(true));
  EXPECT_EQ(seen.size(), 100u);
}

TEST(SymbolTraits, BoundedCopy) {
  char room[8];
  vexil::symbol_traits<char>::copy(room, sizeof room, "abc", 3);
  EXPECT_STREQ(room, "abc");
  vexil::symbol_traits<char>::copy(room, sizeof room, "ab\0cd", 5);  // stops at the terminator
  EXPECT_STREQ(room, "ab");
  scoped_presenter sink;
  // Five symbols do not fit in a size of 4, so the copy is reported and the destination is left as
  // an empty text.
  vexil::symbol_traits<char>::copy(room, 4, "abcde", 5);
  EXPECT_EQ(sink.presenter.shown().size(), check_reports);
  EXPECT_STREQ(room, "");  // does not fit: emptied
  wchar_t wide[4];
  vexil::symbol_traits<wchar_t>::copy(wide, 4, L"xyz", 3);
  EXPECT_STREQ(wide, L"xyz");
}

TEST(SymbolTraits, ExactCopyNeedsRoomForTheTerminator) {
  std::string source(257, 'x');
  source[100] = '\0';  // copied like any other symbol
  char room[260];
  std::fill(std::begin(room), std::end(room), '#');
  // This copy goes through the embedded terminator and writes a new terminator after count
  // symbols: 257 symbols into 260 sets room[257] and leaves room[258] alone.
  vexil::internals::symbol_traits<char>::copy(room, sizeof room, source.data(), 257);
  EXPECT_EQ(std::string(room, 257), source);
  EXPECT_EQ(room[257], '\0');
  EXPECT_EQ(room[258], '#');

  char tight[4] = {'#', '#', '#', '#'};
  // With size equal to count there is no room for the terminator, so only the first symbol is
  // overwritten, with a terminator.
  vexil::internals::symbol_traits<char>::copy(tight, sizeof tight, "abcd", 4);  // size == count: refused
  EXPECT_EQ(tight[0], '\0');
  EXPECT_EQ(tight[1], '#');
}

}  // namespace
