/*
 * Checks string_ref views: how the length comes from a pointer with an optional limit, how null
 * and out-of-range uses are reported, and how views compare. A limit caps the length, and a
 * terminator within the limit ends the text sooner. Comparison orders first by length and then by
 * symbols.
 */
#include "vexil/text/string_ref.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace {

using namespace vexil_test;
using vexil::string_ref;
using vexil::wstring_ref;

TEST(StringRef, LengthsOfNullEmptyAndLimitedTexts) {
  // A null pointer gives length 0. With a limit, the length is the smaller of the limit and the
  // position of the first terminator: "abcdef" with 3 gives 3, and "ab" with 10 gives 2.
  EXPECT_EQ(wstring_ref(static_cast<const wchar_t*>(nullptr)).length(), 0u);
  EXPECT_EQ(wstring_ref(L"").length(), 0u);
  EXPECT_EQ(string_ref("abcdef", 0).length(), 0u);
  EXPECT_EQ(string_ref("abcdef", 3).length(), 3u);
  EXPECT_EQ(string_ref("ab", 10).length(), 2u);
  EXPECT_EQ(wstring_ref(L"abc").length(), 3u);
  const std::string text = "xyz";
  // A view of a std::string points at that string's own buffer.
  EXPECT_EQ(string_ref(text).data(), text.c_str());
  EXPECT_EQ(string_ref(text).str(), "xyz");
  EXPECT_EQ(string_ref("", 5).str(), "");
}

TEST(StringRef, NullTextWithLimitIsReported) {
  scoped_presenter sink;
  // A null pointer with a nonzero limit is reported but still gives a null, zero-length view. With
  // limit 0 it is not reported, so the count stays the same.
  const string_ref none(nullptr, 5);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.length(), 0u);
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"!limit || string"), std::wstring::npos);
  }
  const string_ref quiet(nullptr, 0);
  EXPECT_EQ(sink.presenter.shown().size(), check_reports);
}

TEST(StringRef, IndexAtLengthIsReportedAndReadsNothingOutside) {
  scoped_presenter sink;
  // The array has no terminator, so the limit of 2 is the only bound.
  const char text[] = {'a', 'b'};
  const string_ref view(text, 2);
  EXPECT_EQ(view[1], 'b');
  EXPECT_EQ(sink.presenter.shown().size(), 0u);
  // Index 2 equals the length, so it is reported and returns '\0' without reading past the array.
  EXPECT_EQ(view[2], '\0');
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"index < length()"), std::wstring::npos);
  }
}

struct compare_case {
  const char* left;
  const char* right;
  int sign;
};

class StringRefCompare : public ::testing::TestWithParam<compare_case> {};

TEST_P(StringRefCompare, OrdersByLengthThenSymbols) {
  const std::string left = GetParam().left, right = GetParam().right;  // different buffers
  const int result = string_ref(left).compare(string_ref(right));
  // "b" is below "aa" because it is shorter. "\xE0" is above "a" even though char is signed here,
  // so symbols are ordered as unsigned values.
  EXPECT_EQ((result > 0) - (result < 0), GetParam().sign);
  EXPECT_EQ(string_ref(left) == string_ref(right), GetParam().sign == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringRefCompare,
                         ::testing::Values(compare_case{"b", "aa", -1}, compare_case{"ab", "aa", 1},
                                           compare_case{"ab", "ab", 0}, compare_case{"", "", 0},
                                           compare_case{"\xE0", "a", 1}));

TEST(StringRef, CompareOfDifferentLengthsIsTheLengthDifference) {
  // Whatever the symbols: a longer view is greater by how much longer it is.
  EXPECT_EQ(string_ref("abcde").compare(string_ref("ab")), 3);
  EXPECT_EQ(string_ref("zz").compare(string_ref("aaaaaa")), -4);
  EXPECT_EQ(string_ref("").compare(string_ref("xyz")), -3);
  EXPECT_EQ(string_ref(nullptr).compare(string_ref("xy")), -2);
  const char text[] = "abcdef";
  EXPECT_EQ(string_ref(text, 5).compare(string_ref(text, 2)), 3);  // one buffer, two lengths
}

}  // namespace
