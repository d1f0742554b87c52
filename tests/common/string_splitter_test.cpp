// Splitting texts at a separator.

#include "common/string_splitter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies the pieces through begin and end into a vector so they can be compared whole.
std::vector<std::string> Pieces(const orvane::CStringSplitter& splitter) { return {splitter.begin(), splitter.end()}; }

struct Case {
  std::string text;
  std::string separator;
  std::vector<std::string> pieces;
};

// Leading, trailing and doubled separators each leave an empty piece, so n matches always give n+1
// pieces, and empty text gives one empty piece.
const Case kCases[] = {
    {"1024;2048", ";", {"1024", "2048"}},
    {"a;b;", ";", {"a", "b", ""}},
    {";a", ";", {"", "a"}},
    {"a;;b", ";", {"a", "", "b"}},
    {"abc", ";", {"abc"}},
    {"", ";", {""}},
    {";", ";", {"", ""}},
    {"SETTINGS/txtLogin", "/", {"SETTINGS", "txtLogin"}},
    // The search goes on after the whole separator, never inside it.
    {"a::b:::c", "::", {"a", "b", ":c"}},
    {"x<>y<><>z", "<>", {"x", "y", "", "z"}},
    {"aaa", "aa", {"", "a"}},
};

TEST(StringSplitterTest, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("\"" + c.text + "\" at \"" + c.separator + "\"");
    EXPECT_EQ(Pieces(orvane::CStringSplitter(c.text, c.separator)), c.pieces);
    // Single-character separators are also checked through the char and C-string constructors.
    if (c.separator.size() == 1) {
      EXPECT_EQ(Pieces(orvane::CStringSplitter(c.text, c.separator[0])), c.pieces);
      EXPECT_EQ(Pieces(orvane::CStringSplitter(c.text.c_str(), c.separator[0])), c.pieces);
    }
  }
}

TEST(StringSplitterTest, SplitReplacesThePieces) {
  orvane::CStringSplitter splitter("a;b;c", ';');
  splitter.Split(std::string("x/y"), '/');
  EXPECT_EQ(Pieces(splitter), (std::vector<std::string>{"x", "y"}));
  // A null text leaves no pieces at all, unlike empty text, which gives one empty piece.
  splitter.Split(nullptr, '/');
  EXPECT_TRUE(splitter.empty());
}

TEST(StringSplitterTest, IndexReachesEveryPieceAndChecksBounds) {
  orvane::CStringSplitter splitter("1;22;333", ';');
  ASSERT_EQ(splitter.size(), 3u);
  EXPECT_EQ(splitter[0], "1");
  EXPECT_EQ(splitter[2], "333");
  splitter[1] = "changed";
  EXPECT_EQ(Pieces(splitter), (std::vector<std::string>{"1", "changed", "333"}));
  EXPECT_THROW(splitter[3], std::out_of_range);
  // A negative index must throw out_of_range too.
  EXPECT_THROW(splitter[-1], std::out_of_range);
  const orvane::CStringSplitter empty;
  EXPECT_THROW(empty[0], std::out_of_range);
}

TEST(StringSplitterTest, EmptySeparatorIsRefused) {
  // An empty separator is refused with invalid_argument, both in the constructor and in Split.
  EXPECT_THROW(orvane::CStringSplitter("abc", std::string()), std::invalid_argument);
  orvane::CStringSplitter splitter("a;b", ';');
  EXPECT_THROW(splitter.Split("abc", std::string()), std::invalid_argument);
}

}  // namespace
