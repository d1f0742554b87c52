/*
 * Tests of the variadic write, which converts each argument and appends it to the output in order.
 * A trailing bool adds "\r\n" when true, while null and empty texts add nothing. The output is
 * returned so calls can be chained. Wide outputs widen narrow text through the ANSI code page, and
 * narrow outputs narrow wide text, with "?" for a symbol the code page lacks.
 */
#include "vexil/format/write.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vexil/format/literals.h"

namespace {

using vexil::write;

// One row: a name printed on failure, a call that writes into the prepared output, and the whole
// expected output.
struct wide_case {
  const char* name;
  std::function<void(vexil::wstring&)> run;
  std::wstring expected;
};

// Typed null pointers, so the null narrow and wide text arguments reach write as pointers of their
// own kind.
const wchar_t* const null_wide = nullptr;
const char* const null_narrow = nullptr;

// Each case writes into an output that already holds "<", which must stay in front.
const wide_case wide_cases[] = {
    {"texts in order, empty adds nothing", [](vexil::wstring& o) { write(o, L"a", L"", L"b"); }, L"<ab"},
    {"newline alone", [](vexil::wstring& o) { write(o, true); }, L"<\r\n"},
    {"no argument, no newline", [](vexil::wstring& o) { write(o); }, L"<"},
    {"newline after the texts", [](vexil::wstring& o) { write(o, L"x", L"y", true); }, L"<xy\r\n"},
    {"newline false", [](vexil::wstring& o) { write(o, L"x", false); }, L"<x"},
    {"wide array stops at its first zero", [](vexil::wstring& o) { write(o, L"ab\0cd"); }, L"<ab"},
    {"null texts add nothing", [](vexil::wstring& o) { write(o, null_wide, null_narrow, L"z"); }, L"<z"},
    {"framework string keeps its zeros",
     [](vexil::wstring& o) { write(o, vexil::wstring(L"a\0b", 3)); }, std::wstring(L"<a\0b", 4)},
    {"standard wide string", [](vexil::wstring& o) { write(o, std::wstring(L"std")); }, L"<std"},
    {"view", [](vexil::wstring& o) { write(o, vexil::string_ref_t<wchar_t>(L"view text", 4)); }, L"<view"},
    {"symbols; a zero symbol is empty", [](vexil::wstring& o) { write(o, L'x', L'\0', L'y'); }, L"<xy"},
    {"unsigned numbers in decimal",
     [](vexil::wstring& o) { write(o, 0u, L" ", 42u, L" ", 4294967295u); }, L"<0 42 4294967295"},
    {"ready integer literals",
     [](vexil::wstring& o) {
       // The constructor takes a value and a minimum width padded with zeros. 5 at width 2 gives
       // "05", 123 is wider than 2 and stays whole, and 255 in base 16 at width 0 gives "FF".
       const vexil::lit::integer_t<unsigned short, wchar_t, 10> day(5, 2), wide(123, 2);
       const vexil::lit::integer_t<unsigned int, wchar_t, 16> base(255, 0);
       write(o, day, L"|", wide, L"|", base);
     },
     L"<05|123|FF"},
    {"narrow text widened from the ANSI code page",
     [](vexil::wstring& o) { write(o, "\xD1\xC1\xC5\xD0", L"/", std::string("\xA8 1")); }, L"<СБЕР/Ё 1"},
};

TEST(Write, WideOutputsTable) {
  for (const wide_case& c : wide_cases) {
    vexil::wstring out = L"<";
    c.run(out);
    // Copied into a std::wstring so embedded zeros compare exactly with the expected text.
    EXPECT_EQ(std::wstring(out.begin(), out.end()), c.expected) << c.name;
  }
}

TEST(Write, ReturnsTheOutputForChaining) {
  vexil::wstring out;
  // The inner call returns out, so "b" and the newline follow "a", and append adds "c" after them.
  write(write(out, L"a"), L"b", true).append(L"c");
  EXPECT_EQ(out, L"ab\r\nc");
}

TEST(Write, LongArgumentListsKeepTheirOrder) {
  // A log date stamp: thirteen pieces of numbers and separators.
  using number = vexil::lit::integer_t<unsigned short, wchar_t, 10>;
  const number year(2009, 4), month(3, 2), day(7, 2), hour(9, 2), minute(5, 2), second(0, 2);
  vexil::wstring out;
  // Each number is padded to its width: month 3 at width 2 gives "03", and second 0 gives "00".
  write(out, year, L"-", month, L"-", day, L" ", hour, L":", minute, L":", second, L" #", 1u);
  EXPECT_EQ(out, L"2009-03-07 09:05:00 #1");

  vexil::wstring many;
  // Twenty-five texts and a newline flag, all kept in argument order.
  write(many, L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"i", L"j", L"k", L"l", L"m", L"n", L"o", L"p", L"q",
        L"r", L"s", L"t", L"u", L"v", L"w", L"x", L"y", true);
  EXPECT_EQ(many, L"abcdefghijklmnopqrstuvwxy\r\n");
}

TEST(Write, StandardWideOutput) {
  std::wstring out = L"[";
  // A std::wstring is accepted as output as well.
  write(out, L"text", vexil::wstring(L"!"), true);
  EXPECT_EQ(out, L"[text!\r\n");
}

TEST(Write, NarrowOutputsNarrowWideTextToTheAnsiCodePage) {
  std::string out;
  write(out, L"СБЕР");
  write(out, vexil::wstring(L" Δ"), true);
  // "Δ" has no narrow form in the code page and becomes "?".
  EXPECT_EQ(out, "\xD1\xC1\xC5\xD0 ?\r\n");

  vexil::string framework = "head";
  write(framework, vexil::string(" tail"), '.');
  // A zero char adds nothing, as in the wide case.
  write(framework, "!", '\0');
  EXPECT_EQ(framework, "head tail.!");
}

}  // namespace
