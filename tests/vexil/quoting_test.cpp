/*
 * Checks the text helpers: replacing every occurrence of a substring, escaping and unescaping for
 * XML and C, doubling apostrophes, removing spaces, and indenting each line. The in-place
 * functions are run through one table by a function pointer. remove adapts remove_spaces, which
 * returns its result, to that in-place shape.
 */
#include "vexil/text/quoting.h"

#include <gtest/gtest.h>

namespace {

struct replace_case {
  std::string text, what, with, expected;
};

class ReplaceAll : public ::testing::TestWithParam<replace_case> {};

TEST_P(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  const replace_case& c = GetParam();
  EXPECT_EQ(vexil::replace_all_copy(c.text, c.what, c.with), c.expected);
}

// The text scan does not revisit inserted text: "a" to "aa" on "aaa" gives six a's. A join made by
// a removal is not matched again: "aabb" without "ab" leaves "ab". An empty search text or an
// empty input leaves the text unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAll,
                         ::testing::Values(replace_case{"aaa", "a", "aa", "aaaaaa"},
                                           replace_case{"aabb", "ab", "", "ab"}, replace_case{"abc", "", "x", "abc"},
                                           replace_case{"abc", "b", "b", "abc"}, replace_case{"", "a", "b", ""},
                                           replace_case{"x.y.z", ".", "::", "x::y::z"}));

struct escape_case {
  void (*apply)(std::string&);
  std::string text, expected;
};

class Escaping : public ::testing::TestWithParam<escape_case> {};

TEST_P(Escaping, Table) {
  std::string text = GetParam().text;
  GetParam().apply(text);
  EXPECT_EQ(text, GetParam().expected);
}

// remove_spaces returns a new string, so its result is assigned back to fit the table's in-place
// signature.
void remove(std::string& text) { text = vexil::remove_spaces(text); }

// xml_escape maps < & > " and ' to the five entities. xml_unescape decodes in a single pass, so
// "&amp;lt;" becomes "&lt;" and not "<". c_escape puts a backslash before quotes and backslashes,
// and escape_apostrophes doubles each apostrophe.
INSTANTIATE_TEST_SUITE_P(Cases, Escaping,
                         ::testing::Values(escape_case{vexil::xml_escape, "a<b & c>d", "a&lt;b &amp; c&gt;d"},
                                           escape_case{vexil::xml_escape, "\"'", "&quot;&apos;"},
                                           escape_case{vexil::xml_unescape, "a&lt;b &amp; c&gt;d", "a<b & c>d"},
                                           escape_case{vexil::xml_unescape, "&quot;&apos;", "\"'"},
                                           // An escaped entity text decodes once, to the text that was escaped.
                                           escape_case{vexil::xml_unescape, "&amp;amp;", "&amp;"},
                                           escape_case{vexil::xml_unescape, "&amp;lt;", "&lt;"},
                                           escape_case{vexil::c_escape, "a\"b\\c", "a\\\"b\\\\c"},
                                           escape_case{vexil::escape_apostrophes, "it's", "it''s"},
                                           escape_case{remove, " a b ", "ab"}));

TEST(Escaping, XmlRoundTripKeepsEntityTexts) {
  // Escaping and then unescaping must return each input, including texts that already look like
  // entities or hold bare ampersands.
  for (const std::string text : {"&lt;", "&amp;amp;", "a<&>\"'b", "&&"}) {
    std::string copy = vexil::xml_escape_copy(text);
    vexil::xml_unescape(copy);
    EXPECT_EQ(copy, text);
  }
}

struct indent_case {
  std::string text;
  int count;
  std::string expected;
};

class Indent : public ::testing::TestWithParam<indent_case> {};

// count copies of the fill symbol go before the text and after each line break. A "\n\r" or "\r\n"
// pair counts as one break, with the prefix after both symbols. A trailing break gets no prefix.
TEST_P(Indent, PrefixesEveryLine) {
  std::string text = GetParam().text;
  vexil::indent(text, GetParam().count, '-');
  EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Indent,
                         ::testing::Values(indent_case{"x\ny", 2, "--x\n--y"}, indent_case{"x\n", 2, "--x\n"},
                                           indent_case{"x\n\ry", 1, "-x\n\r-y"}, indent_case{"x\r\ny", 1, "-x\r\n-y"},
                                           indent_case{"x\ny", 0, "x\ny"}, indent_case{"", 3, ""}));

TEST(Indent, NegativeCountLeavesTextUnchanged) {
  std::string text = "x";
  // A negative count throws std::length_error, and the text must be left as it was.
  EXPECT_THROW(vexil::indent(text, -1, '-'), std::length_error);
  EXPECT_EQ(text, "x");
}

}  // namespace
