/*
 * Tests of the placeholder formatter, where {n} writes the n-th argument and other pattern text is
 * copied. Failed checks are counted by a recording_sink that lives for one case. Expected counts
 * are multiples of reports_per_check, so the same expectations hold in a configuration whose
 * checks report nothing. The check's expression text is looked for only when reports are made.
 */
#include "vexil/format/format.h"

#include <gtest/gtest.h>

#include <string>

#include "recording_sink.h"

namespace {

using vexil_text_test::recording_sink;
using vexil_text_test::reports_per_check;

std::wstring text(const vexil::wstring& out) { return std::wstring(out.begin(), out.end()); }

struct grammar_case {
  const wchar_t* pattern;
  const wchar_t* expected;
  const wchar_t* report;  // the failed check's expression, or null for none
};

// The expression texts of the two checks the formatter can fail, searched for among the recorded
// reports.
const wchar_t* const out_of_bounds = L"index < argumentsCount";
const wchar_t* const not_a_digit = L"format_symbols<_pattern>::zero == *openbrace";

// Eight arguments "a" to "h".
const grammar_case grammar[] = {
    {L"{0}-{1}", L"a-b", nullptr},
    {L"{1}{0}", L"ba", nullptr},
    {L"{0}{0}", L"aa", nullptr},
    {L"{007}", L"h", nullptr},
    {L"{7 }", L"h", nullptr},
    {L"{7x}", L"h", nullptr},
    {L"{4294967297}", L"b", nullptr},  // the index wraps at 32 bits
    {L"{8}", L"", out_of_bounds},
    {L"{}", L"", not_a_digit},
    {L"{ 7}", L"", not_a_digit},
    {L"{x}", L"", not_a_digit},
    {L"{-1}", L"", not_a_digit},
    {L"x{{y", L"x{y", nullptr},
    {L"{{0}}", L"{0}}", nullptr},
    {L"}", L"}", nullptr},
    {L"}}", L"}}", nullptr},
    {L"a{b{0}", L"a{b0}", nullptr},
    {L"abc{0", L"abc{0", nullptr},
    {L"", L"", nullptr},
    {L"{9}<{2}>", L"<c>", out_of_bounds},  // a failed placeholder lets the rest through
};

// From the rows: leading zeros are read as digits, and reading stops at the first non-digit
// ("{007}" and "{7x}" give "h"). A non-digit straight after the brace fails. 4294967297 is 2^32 +
// 1, which wraps to 1 and gives "b". "{{" writes one brace, a lone "}" is copied, and an unclosed
// "{0" stays as written.
TEST(Format, GrammarTable) {
  for (const grammar_case& c : grammar) {
    recording_sink sink;
    vexil::wstring out;
    // Eight arguments "a" to "h", so 7 is the last valid index and {8} is out of bounds.
    vexil::format(out, c.pattern, L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h");
    EXPECT_EQ(text(out), c.expected) << c.pattern;
    if (c.report) {
      EXPECT_EQ(sink.reports(), reports_per_check) << c.pattern;
      if (reports_per_check) {
        EXPECT_TRUE(sink.mentions(c.report)) << c.pattern;
      }
    } else {
      EXPECT_EQ(sink.reports(), 0u) << c.pattern;
    }
  }
}

TEST(Format, InvalidParameterText) {
  vexil::wstring out = L"kept ";
  vexil::format(out, L"CRT detects an invalid argument: expression \"{0}\" at \"{1}\", file \"{2}\" : line {3}",
                L"p != NULL", L"f", L"x.cpp", 42u, false);
  EXPECT_EQ(text(out), L"kept CRT detects an invalid argument: expression \"p != NULL\" at \"f\", file \"x.cpp\" : line 42");
}

// Each argument is converted to text before the pattern is read. A placeholder used several times
// therefore repeats the same text, and braces inside an argument are not treated as placeholders.
// The trailing true appends "\r\n".
TEST(Format, ArgumentsAreConvertedOnceAndNotScannedAgain) {
  // The row pattern names {1} twice and {3} four times; an argument holding braces stays as it is.
  static const wchar_t row[] = L"<tr id={3}><td>{0}</td><td>{1}:{1}</td><td>{2}</td><td>{3}{3}{3}</td></tr>";
  vexil::wstring out;
  vexil::format(out, row, vexil::wstring(L"{1}"), vexil::wstring(L"f"), 7u, 12u, true);
  EXPECT_EQ(text(out), L"<tr id=12><td>{1}</td><td>f:f</td><td>7</td><td>121212</td></tr>\r\n");
}

TEST(Format, EdgesOfTheArgumentList) {
  recording_sink sink;
  vexil::wstring out;
  // An empty pattern with the newline flag writes only the newline.
  vexil::format(out, L"", true);
  EXPECT_EQ(text(out), L"\r\n");

  out.clear();
  vexil::format(out, L"[{0}]", L"");  // an empty text is no failure
  EXPECT_EQ(text(out), L"[]");
  EXPECT_EQ(sink.reports(), 0u);

  out.clear();
  // {5} fails with a single argument, yet the rest of the pattern is still written.
  vexil::format(out, L"{5}-{0}", L"only");
  EXPECT_EQ(text(out), L"-only");
  EXPECT_EQ(sink.reports(), reports_per_check);

  out.clear();
  // With no arguments at all, the test expects twice the reports of one failed check.
  vexil::format(out, L"{0}");
  EXPECT_EQ(text(out), L"");
  EXPECT_EQ(sink.reports(), 2 * reports_per_check);

  out.clear();
  // Multi-digit indexes reach past the tenth argument: {10} picks "ten".
  vexil::format(out, L"{10}", L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"ten");
  EXPECT_EQ(text(out), L"ten");
}

TEST(Format, NumberReading) {
  using vexil::internals::digit_value;
  using vexil::internals::to_unsigned;
  // Digits map to 0-9 and letters of either case to 10-35. The ASCII neighbours of those ranges,
  // and symbols outside ASCII, give -1.
  const std::pair<wchar_t, int> digits[] = {{L'0', 0},  {L'9', 9},  {L'A', 10},      {L'Z', 35},     {L'a', 10},
                                            {L'z', 35}, {L'/', -1}, {L':', -1},      {L'@', -1},     {L'[', -1},
                                            {L'{', -1}, {L' ', -1}, {L'\uFF10', -1}, {0x10030, -1}};
  for (const auto& [symbol, value] : digits) EXPECT_EQ(digit_value(symbol), value) << static_cast<unsigned>(symbol);

  // to_unsigned stops at the first symbol not valid in the base. "4294967296" is 2^32 and wraps to
  // 0. A view of length 2 over "12345" reads only "12".
  EXPECT_EQ(to_unsigned(L"123abc", 10), 123u);
  EXPECT_EQ(to_unsigned(L"", 10), 0u);
  EXPECT_EQ(to_unsigned(L"ff", 16), 255u);
  EXPECT_EQ(to_unsigned(vexil::string_ref_t<wchar_t>(L"12345", 2), 10), 12u);
  EXPECT_EQ(to_unsigned(L"4294967296", 10), 0u);
}

}  // namespace
