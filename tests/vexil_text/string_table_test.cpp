/*
 * Tests of string_table_t, which interns texts and hands back index handles. Equal texts share one
 * entry whether they come as wide or narrow views, and each new text takes the next position.
 * Out-of-range handles are reported through a recording_sink. The tests also cover the size the
 * pooled configuration frees, walking entries with make_range, and the string_t wrapper that holds
 * such a handle.
 */
#include "vexil/text/string_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "recording_sink.h"
#include "vexil/containers/range.h"
#include "vexil/memory/manager.h"
#include "vexil/text/interned_string.h"

namespace {

using vexil_text_test::recording_sink;
using vexil_text_test::reports_per_check;
using table = vexil::string_table_t<wchar_t>;
using wide_view = vexil::string_ref_t<wchar_t>;
using narrow_view = vexil::string_ref_t<char>;

// Copies a view's text into a std::wstring for comparison and printing.
std::wstring text(wide_view view) { return view.str(); }

TEST(StringTable, EqualTextsShareOneEntry) {
  table strings;
  // The first text takes position 0. Equal texts, including the narrow form, return an equal
  // handle and add no entry.
  const auto first = strings.intern(wide_view(L"abc"));
  const auto again = strings.intern(wide_view(std::wstring(L"abc")));
  const auto narrow = strings.intern(narrow_view("abc"));
  EXPECT_EQ(first.position(), 0u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(narrow, first);
  EXPECT_EQ(strings.size(), 1u);

  const auto upper = strings.intern(wide_view(L"ABC"));  // case matters
  // A different text takes the next position.
  EXPECT_EQ(upper.position(), 1u);
  EXPECT_EQ(text(upper.value()), L"ABC");

  // Windows-1251 bytes and their wide form are one text.
  const auto cyrillic_narrow = strings.intern(narrow_view("\xD1\xC1\xC5\xD0"));
  const auto cyrillic_wide = strings.intern(wide_view(L"СБЕР"));
  EXPECT_EQ(cyrillic_narrow, cyrillic_wide);
  EXPECT_EQ(text(cyrillic_wide.value()), L"СБЕР");
  // "abc", "ABC" and the text shared by the narrow and wide forms make three entries.
  EXPECT_EQ(strings.size(), 3u);
}

TEST(StringTable, EmptyTextAndTextsWithAZero) {
  table strings;
  const auto empty = strings.intern(wide_view(L""));
  EXPECT_EQ(empty.value().length(), 0u);
  // A default view interns to the same entry as an empty literal.
  EXPECT_EQ(strings.intern(wide_view()), empty);

  // Kept up to the zero, so the full text is not found again.
  const wide_view with_zero(L"ab\0cd", 5);
  ASSERT_EQ(with_zero.length(), 2u);  // a view already stops at the zero
  const std::wstring full(L"ab\0cd", 5);
  const auto cut = strings.intern(wide_view(full));
  EXPECT_EQ(text(cut.value()), L"ab");
  // The stored entry is "ab", so the five-symbol text matches nothing and a new entry is added.
  // Plain "ab" finds the first one, which gives three entries: empty, cut and the second copy.
  EXPECT_NE(strings.intern(wide_view(full)), cut);
  EXPECT_EQ(strings.intern(wide_view(L"ab")), cut);
  EXPECT_EQ(strings.size(), 3u);
}

#if VEXIL_MEMORY_POOLED
TEST(StringTable, GivesEachCopyBackWithTheSizeItTook) {
  // "abcd" with a zero inside takes five symbols (20 bytes, the 24-byte class),
  // but keeps only two; given back as three symbols it would land in the 16-byte class.
  const std::wstring full(L"ab\0c", 4);
  const wchar_t* copy = nullptr;
  {
    table strings;
    copy = strings.intern(wide_view(full)).value().data();
  }
  // Once the table is gone, the next 20-byte allocation must get back the very block its copy
  // used. This shows the copy was given back with the size it was allocated with.
  void* slot = vexil::memory::manager::allocate(20);
  EXPECT_EQ(slot, copy);
  vexil::memory::manager::deallocate(slot, 20);
}
#endif

TEST(StringTable, HandlesOutOfRangeAreReported) {
  table strings;
  strings.intern(wide_view(L"one"));
  recording_sink sink;
  // Position 1 is past the only entry. operator[] reports once but still returns a handle, which
  // is_valid rejects. value() then reports again and gives an empty text.
  const auto past = strings[1];
  EXPECT_EQ(sink.reports(), reports_per_check);
  EXPECT_FALSE(past.is_valid());
  EXPECT_TRUE(past.value().empty());
  EXPECT_EQ(sink.reports(), 2 * reports_per_check);
  if (reports_per_check) {
    EXPECT_TRUE(sink.mentions(L"index < m_table.size()"));
    EXPECT_TRUE(sink.mentions(L"is_valid()"));
  }
  // A default handle is (null, npos) and is never valid.
  EXPECT_FALSE(table::index().is_valid());
}

TEST(StringTable, WalksEveryEntryInOrder) {
  table strings;
  // An empty table gives an empty range, since begin() is npos then.
  EXPECT_TRUE(vexil::internals::make_range(strings).empty());
  for (const wchar_t* word : {L"a", L"b", L"c"}) strings.intern(wide_view(word));
  std::wstring walked;
  // The handles walk positions 0, 1 and 2, and each handle is itself the range element.
  for (auto entries = vexil::internals::make_range(strings); !entries.empty(); entries.pop_front())
    walked += text(entries.front().value()) + std::to_wstring(entries.front().position());
  EXPECT_EQ(walked, L"a0b1c2");
}

TEST(InternedString, HandlesOfEqualTextsAreEqual) {
  const vexil::string_t empty(narrow_view(""));
  EXPECT_TRUE(empty.empty());
  // An empty string_t holds the default handle: position npos and no table.
  EXPECT_EQ(empty.handle().position(), 0xFFFFFFFFu);
  EXPECT_EQ(empty.handle().table(), nullptr);

  vexil::string_t narrow(narrow_view("interned abc"));
  const vexil::string_t wide(wide_view(L"interned abc"));
  // Equal texts given narrow and wide compare equal as interned strings.
  EXPECT_EQ(narrow, wide);
  EXPECT_EQ(text(narrow.value()), L"interned abc");
  EXPECT_FALSE(narrow == vexil::string_t(wide_view(L"interned ABC")));

  narrow = wide_view(L"");  // an empty text keeps the previous one
  EXPECT_EQ(narrow, wide);
  narrow = narrow_view("other text");
  EXPECT_EQ(text(narrow.value()), L"other text");
  // A copy holds the same handle and compares equal.
  const vexil::string_t copy = narrow;
  EXPECT_EQ(copy, narrow);
}

}  // namespace
