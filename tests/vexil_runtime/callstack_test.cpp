// Call stacks: frames named with module, function, file and line.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vexil/debug/callstack.h"

namespace {

std::atomic<int> g_capture_line{0};

__attribute__((noinline)) vexil::debug::callstack stack_of_a_known_function() {
  vexil::debug::context state{};
  state.flags = vexil::debug::context::full;
  g_capture_line = __LINE__ + 1;
  vexil::debug::context::capture()(&state);
  asm volatile("");  // keeps the call from becoming a tail call
  return vexil::debug::callstack(&state);
}

bool ends_with(const vexil::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && std::wstring(text.end() - end.size(), text.end()) == end;
}

TEST(CallStack, InnermostFrameIsTheCapturingFunctionWithFileAndLine) {
  const vexil::debug::callstack stack = stack_of_a_known_function();
  ASSERT_FALSE(stack.empty());
  const auto& frame = stack[0];
  EXPECT_NE(std::wstring(frame.name.begin(), frame.name.end()).find(L"stack_of_a_known_function"),
            std::wstring::npos);
  EXPECT_TRUE(ends_with(frame.filename, L"callstack_test.cpp"));
  EXPECT_EQ(frame.line, static_cast<std::uint32_t>(g_capture_line.load()));
  EXPECT_NE(frame.address, 0u);
  EXPECT_NE(frame.base, 0u);
  EXPECT_GE(frame.address, frame.base);
  EXPECT_FALSE(frame.image.empty());
  EXPECT_GT(frame.displacement, 0u);
  // The test itself is further out.
  std::wstring names;
  for (const auto& outer : stack) names += std::wstring(outer.name.begin(), outer.name.end()) + L"\n";
  EXPECT_NE(names.find(L"InnermostFrameIsTheCapturingFunction"), std::wstring::npos) << names;
}

// depth frames of itself, then a stack taken at the deepest one.
__attribute__((noinline)) vexil::debug::callstack stack_below(int depth) {
  if (depth <= 1) return stack_of_a_known_function();
  vexil::debug::callstack stack = stack_below(depth - 1);
  asm volatile("");  // one frame per level: no tail call, no folding
  return stack;
}

TEST(CallStack, DeepStacksAreWalkedToTheirOutermostFrame) {
  const vexil::debug::callstack stack = stack_below(300);
  std::size_t levels = 0;
  bool test_seen = false;
  for (const auto& frame : stack) {
    const std::wstring name(frame.name.begin(), frame.name.end());
    if (name.find(L"stack_below") != std::wstring::npos) ++levels;
    test_seen = test_seen || name.find(L"DeepStacksAreWalked") != std::wstring::npos;
  }
  EXPECT_EQ(levels, 300u);
  EXPECT_TRUE(test_seen);  // beyond all of them, the test's own frame
}

TEST(CallStack, NullContextGivesAnEmptyStack) {
  EXPECT_TRUE(vexil::debug::callstack(nullptr).empty());
  vexil::debug::callstack stack;
  stack.build(nullptr);
  EXPECT_TRUE(stack.empty());
}

TEST(CallStack, WithoutTheSymbolLibraryEveryStackIsEmpty) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: the library is looked for once, on the first stack.
  EXPECT_EXIT(
      {
        setenv("LUMERO_NO_DEBUG_HELP", "1", 1);
        std::_Exit(stack_of_a_known_function().empty() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CallStack, StacksBuiltOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::uint32_t> lines(6, 0);
  for (std::size_t t = 0; t < lines.size(); ++t)
    threads.emplace_back([&lines, t] {
      for (int i = 0; i < 5; ++i) {
        const vexil::debug::callstack stack = stack_of_a_known_function();
        if (!stack.empty()) lines[t] = stack[0].line;
      }
    });
  for (auto& thread : threads) thread.join();
  for (std::uint32_t line : lines) EXPECT_EQ(line, static_cast<std::uint32_t>(g_capture_line.load()));
}

}  // namespace
