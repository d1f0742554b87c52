/*
 * Checks that interning stays consistent under concurrent use. Four threads each intern the same
 * twenty texts fifty times, the odd-numbered threads in reverse order. Afterwards there must be
 * one entry per text, and every thread must have seen the same position for each text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vexil/text/interned_string.h"
#include "vexil/text/string_table.h"

namespace {

// Four threads intern the same twenty texts in different orders: each text gets one entry.
TEST(StringTableThreads, ConcurrentInterningKeepsOneEntryPerText) {
  vexil::string_table_t<wchar_t> strings;
  std::vector<std::vector<std::uint32_t>> positions(4, std::vector<std::uint32_t>(20));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&strings, &positions, t] {
      for (int round = 0; round < 50; ++round)
        for (int i = 0; i < 20; ++i) {
          const int word = (t % 2) ? 19 - i : i;
          const std::wstring text = L"text " + std::to_wstring(word);
          const auto entry = strings.intern(vexil::string_ref_t<wchar_t>(text));
          // Each thread writes only its own row, so the rows need no lock; the joins below make
          // them visible before comparing.
          positions[t][word] = entry.position();
          if (entry.value().str() != text) ADD_FAILURE() << "wrong entry";
        }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(strings.size(), 20u);
  for (int t = 1; t < 4; ++t) EXPECT_EQ(positions[t], positions[0]);
}

}  // namespace
