/*
 * Table-driven tests of the escaping helpers, of replace_all and of string view comparison. Each
 * row goes through the function under test, and the result is copied into a std::wstring so gtest
 * can compare and print it. The outputs are pre-filled with other text, and the expected values do
 * not contain it, so xml_escape and html_escape replace the output rather than append to it.
 */
#include "vexil/text/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "vexil/text/quoting.h"

namespace {

// Copies a framework string into a std::wstring so EXPECT_EQ can compare it with a wide literal
// and print it on failure.
std::wstring text(const vexil::wstring& out) { return std::wstring(out.begin(), out.end()); }

struct escape_case {
  const wchar_t* input;
  const wchar_t* xml;
  const wchar_t* html;
};

// HTML escaping leaves quotes and apostrophes alone and turns both "\r\n" and "\n" into "<br>",
// but a lone "\r" stays. XML escaping keeps every line break.
const escape_case escapes[] = {
    {L"a<b&c\"d", L"a&lt;b&amp;c&quot;d", L"a&lt;b&amp;c\"d"},
    {L"it's > 1", L"it&apos;s &gt; 1", L"it's &gt; 1"},
    {L"&lt;", L"&amp;lt;", L"&amp;lt;"},  // not idempotent
    {L"one\r\ntwo\nthree\rfour", L"one\r\ntwo\nthree\rfour", L"one<br>two<br>three\rfour"},
    {L"\n\n", L"\n\n", L"<br><br>"},
    {L"", L"", L""},
};

TEST(Escape, XmlAndHtmlTable) {
  for (const escape_case& c : escapes) {
    vexil::wstring out = L"previous content";
    vexil::xml_escape(out, c.input);
    EXPECT_EQ(text(out), c.xml) << c.input;
    out = L"previous content";
    // html_escape returns its output, so the check reads the result through that return value.
    EXPECT_EQ(text(vexil::html_escape(out, c.input)), c.html) << c.input;
  }
}

struct replace_case {
  const wchar_t* target;
  const wchar_t* what;
  const wchar_t* with;
  const wchar_t* expected;
};

// Matches are replaced left to right and replacement text is not searched again. So "aaa" with
// "aa"→"b" gives "ba", "&"→"&amp;" does not loop, and an empty pattern changes nothing.
const replace_case replacements[] = {
    {L"a&b&", L"&", L"&amp;", L"a&amp;b&amp;"},
    {L"a&amp;b&amp;", L"&", L"&amp;", L"a&amp;amp;b&amp;amp;"},
    {L"aaa", L"aa", L"b", L"ba"},
    {L"aaa", L"", L"b", L"aaa"},
    {L"aaa", L"a", L"a", L"aaa"},
    {L"xyz", L"q", L"r", L"xyz"},
    {L"a\r\nb\nc", L"\r\n", L"<br>", L"a<br>b\nc"},
    {L"abcabc", L"bc", L"", L"aa"},
};

TEST(ReplaceAll, Table) {
  for (const replace_case& c : replacements) {
    vexil::wstring target = c.target;
    vexil::replace_all(target, c.what, c.with);
    EXPECT_EQ(text(target), c.expected) << c.target << L" / " << c.what;
  }
}

TEST(ViewCompare, LengthFirstThenSymbols) {
  using view = vexil::string_ref_t<wchar_t>;
  // Length decides first: "zz" sorts before "aaa" because 2 < 3. Symbols decide only between views
  // of equal length.
  EXPECT_LT(view(L"zz").compare(view(L"aaa")), 0);
  EXPECT_GT(view(L"b").compare(view(L"a")), 0);
  EXPECT_LT(view(L"a").compare(view(L"b")), 0);
  EXPECT_TRUE(view(L"abc") == view(std::wstring(L"abc")));
  EXPECT_FALSE(view(L"abc") == view(L"abC"));
  // A null view compares equal to an empty one.
  EXPECT_TRUE(view(nullptr) == view(L""));
  // Same address and length: equal without reading past the view.
  static const wchar_t shared[] = L"same";
  EXPECT_TRUE(view(shared, 2) == view(shared, 2));
  // Same address but different lengths are unequal.
  EXPECT_FALSE(view(shared, 2) == view(shared, 3));
}

}  // namespace
