// System traits and thread affinity.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "../vexil/capture.h"
#include "support.h"
#include "vexil/log/check_channels.h"
#include "vexil/system/traits.h"

namespace {

using namespace vexrt_test;

// One row: walking mask from core must give next; core and next are single-bit masks or 0.
struct next_case {
  unsigned mask, core, next;
};

// next_core gives the next set bit of mask above core, wrapping to the lowest: in 0b1010, 0b10
// gives 0b1000 and 0b1000 wraps to 0b10; a core of 0, or a bit outside the mask such as 0b1, gives
// the next set bit above it, a one-bit mask wraps to itself, and an empty mask gives 0.
TEST(Affinity, NextCoreWalksTheMaskAndWraps) {
  const next_case cases[] = {
      {0b1010, 0b10, 0b1000},  {0b1010, 0b1000, 0b10}, {0b1010, 0, 0b10},
      {0b1010, 0b1, 0b10},     {0x80000001u, 0x80000000u, 0x1}, {0x80000001u, 0x1, 0x80000000u},
      {0b1, 0b1, 0b1},         {0, 0b1, 0},
  };
  for (const next_case& c : cases) EXPECT_EQ(vexil::internals::next_core(c.mask, c.core), c.next) << c.mask << " " << c.core;
  EXPECT_EQ(vexil::internals::lowest_core(0b1010), 0b10u);
  EXPECT_EQ(vexil::internals::lowest_core(0), 0u);
}

TEST(Affinity, FirstAndNextCoreOfThisProcess) {
  const unsigned first = vexil::thread_affinity::first_core();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first & (first - 1), 0u);  // one bit
  const unsigned next = vexil::thread_affinity::next_core(first);
  EXPECT_NE(next, 0u);
}

// Each change runs on a throwaway thread so that the test's own thread keeps its affinity; a mask
// of 0 fails and logs exactly one record on the platform channel, captured through an injected
// transport.
TEST(Affinity, ChangeMovesTheThreadAndAnEmptyMaskIsReported) {
  const unsigned first = vexil::thread_affinity::first_core();
  bool moved = false;
  std::thread([&] { moved = vexil::thread_affinity::change(first); }).join();
  EXPECT_TRUE(moved);
  vexil_test::capture_layer layer;
  std::vector<std::wstring> journal;
  vexil_test::capture_transport transport(layer, L"platform", journal);
  vexil::log::channel platform = vexil::log::platform_channel::channel();
  platform.inject(transport);
  bool empty = true;
  std::thread([&] { empty = vexil::thread_affinity::change(0); }).join();
  // Ejected before checking so that no later logging reaches the captured records.
  platform.eject(transport);
  EXPECT_FALSE(empty);
  ASSERT_EQ(layer.records.size(), 1u);
  EXPECT_EQ(layer.records[0].expression,
            L"0 != ::SetThreadAffinityMask(::GetCurrentThread(), static_cast< ::DWORD_PTR>(mask))");
}

// Two calls give views over the same storage, so the name is kept once rather than read again.
TEST(SystemTraits, ComputerNameIsOneCachedView) {
  const vexil::string_ref_t<wchar_t> first = vexil::system_traits::computer_name();
  const vexil::string_ref_t<wchar_t> second = vexil::system_traits::computer_name();
  EXPECT_EQ(first.data(), second.data());
  EXPECT_FALSE(first.empty());
}

// Eight threads asking at the same time must all get the same record address.
TEST(SystemTraits, ProcessorRecordIsFilledOnceForAllThreads) {
  std::vector<const vexil::cpu_traits*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&seen, t] { seen[t] = &vexil::system_traits::cpu(); });
  for (auto& thread : threads) thread.join();
  for (auto* record : seen) EXPECT_EQ(record, seen[0]);
  const vexil::cpu_traits& cpu = *seen[0];
  EXPECT_GT(std::strlen(cpu.vendor), 0u);
  EXPECT_EQ(cpu.architecture, vexil::cpu_traits::arch_amd64);
  EXPECT_GE(cpu.physical, 1u);
  EXPECT_TRUE(cpu.features & vexil::cpu_traits::cpu_sse2);  // every x86-64 processor has it
}

// The network record is never filled: not valid, an empty description and a version of 0.
TEST(SystemTraits, NetworkRecordStaysEmpty) {
  const vexil::network_traits& network = vexil::system_traits::network();
  EXPECT_FALSE(network.valid);
  EXPECT_EQ(network.description[0], '\0');
  EXPECT_EQ(network.high_version, 0u);
}

}  // namespace
