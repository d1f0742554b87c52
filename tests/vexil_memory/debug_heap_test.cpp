/*
 * Checks the debug heap's leak reporting: checkpoints taken before allocations, the text
 * describe_since gives for blocks still live, and the difference between two saved states.
 * recorded_reports installs a report hook for one test's scope, so the dumper's output collects in
 * a string the test can search. Without VEXIL_MEMORY_POOLED, the manager's allocations are seen by
 * the debug heap, and a dumper scope reports just the blocks left live. With pools it reports
 * nothing.
 */
#include "platform/debug_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vexil/memory/manager.h"

namespace {

namespace heap = lumero::platform::debug_heap;

// Collects what the heap reports for the scope of a test.
class recorded_reports {
 public:
  // The static record function is registered with text as its context, so each report is appended
  // to text. The destructor clears the hook so no later report writes into a destroyed string.
  recorded_reports() { heap::set_report_hook(&record, &text); }
  ~recorded_reports() { heap::set_report_hook(nullptr, nullptr); }
  std::string text;

 private:
  static void record(const char* report, void* context) { *static_cast<std::string*>(context) += report; }
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Each search restarts one past the last hit, so overlapping matches count: "aa" occurs twice in
  // "aaa" (at 0, then at 1).
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DebugHeap, DumpNamesPlaceAndSizeButNeverTheContents) {
  heap::state mark;
  heap::checkpoint(mark);
  // The file and line passed here are what the report must name back.
  char* secret = static_cast<char*>(heap::allocate(12, "vault.cpp", 77));
  ASSERT_NE(secret, nullptr);
  std::strcpy(secret, "hunter2pass");
  // Only blocks allocated after mark that are still live are described. The test checks that size
  // and place appear but the block's contents do not.
  const std::string text = heap::describe_since(mark);
  EXPECT_NE(text.find("12 bytes long, vault.cpp:77\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(count_of(text, "normal block"), 1u);
  heap::release(secret);
  // Once the block is released, nothing allocated since mark is live, so the description is empty.
  EXPECT_EQ(heap::describe_since(mark), "");
}

TEST(DebugHeap, DifferenceOfCheckpoints) {
  heap::state before, after, difference;
  heap::checkpoint(before);
  void* block = heap::allocate(40, __FILE__, __LINE__);
  heap::checkpoint(after);
  // difference returns true when the states differ, and fills in after minus before: one block of
  // 40 bytes.
  EXPECT_TRUE(heap::difference(difference, before, after));
  EXPECT_EQ(difference.blocks, 1u);
  EXPECT_EQ(difference.bytes, 40u);
  heap::release(block);
  heap::checkpoint(after);
  EXPECT_FALSE(heap::difference(difference, before, after));
}

#if !VEXIL_MEMORY_POOLED

TEST(Dumper, SilentWhenBalanced) {
  recorded_reports reports;
  {
    // Whatever is still allocated when the dumper is destroyed is reported through the hook.
    vexil::memory::dumper dumper;
    void* block = vexil::memory::manager::allocate(32);
    vexil::memory::manager::deallocate(block, 32);
  }
  EXPECT_EQ(reports.text, "");
}

TEST(Dumper, ListsTheOneBlockLeftBehind) {
  recorded_reports reports;
  void* leaked = nullptr;
  {
    vexil::memory::dumper dumper;
    void* freed = vexil::memory::manager::allocate(8);
    leaked = vexil::memory::manager::allocate(24);
    vexil::memory::manager::deallocate(freed, 8);
  }
  // The 8-byte block was freed inside the scope, so only the 24-byte one is listed. Its place is
  // in the manager's source because the manager made the allocation.
  EXPECT_EQ(count_of(reports.text, "normal block"), 1u) << reports.text;
  EXPECT_NE(reports.text.find(", 24 bytes long, "), std::string::npos) << reports.text;
  EXPECT_NE(reports.text.find("memory/manager.cpp:"), std::string::npos) << reports.text;
  // Freed only after the dumper reported it, so the block counts as a leak there but is not left
  // behind for later tests.
  vexil::memory::manager::deallocate(leaked, 24);
}

#else

TEST(Dumper, ReportsNothingWithoutTheDebugHeap) {
  recorded_reports reports;
  void* leaked = nullptr;
  {
    vexil::memory::dumper dumper;
    leaked = vexil::memory::manager::allocate(100);
  }
  // The pooled manager's block does not reach the debug heap, so even a leak yields no report.
  EXPECT_EQ(reports.text, "");
  vexil::memory::manager::deallocate(leaked, 100);
}

#endif

}  // namespace
