/*
 * Tests how the memory manager hands out and takes back blocks in both builds. With
 * VEXIL_MEMORY_POOLED, sizes are routed to eight pool classes and a freed slot is handed out again
 * first. Without it, blocks come from the debug heap and a mismatched size still frees the block.
 * vexil::allocator is checked in either build: containers and strings grow and shrink through it,
 * it keeps over-aligned types aligned, and it refuses a count beyond max_size.
 */
#include "vexil/memory/manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexil/memory/allocator.h"
#include "vexil/memory/object.h"
#include "vexil/memory/pools.h"
#include "vexil/text/strings.h"

namespace {

using vexil::memory::manager;

std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

#if VEXIL_MEMORY_POOLED

using vexil::memory::internals::pool;

// The class of pools holding a block: 1 to 8, 0 for none.
int owning_class(void* block) {
  // The classes are asked in turn. A block held by none, such as one over 64 bytes, gives 0.
  if (pool<1>::instance().holds(block)) return 1;
  if (pool<2>::instance().holds(block)) return 2;
  if (pool<3>::instance().holds(block)) return 3;
  if (pool<4>::instance().holds(block)) return 4;
  if (pool<5>::instance().holds(block)) return 5;
  if (pool<6>::instance().holds(block)) return 6;
  if (pool<7>::instance().holds(block)) return 7;
  if (pool<8>::instance().holds(block)) return 8;
  return 0;
}

TEST(PooledManager, RoutesBySize) {
  // Class n takes sizes up to 8·n bytes: 9 goes to class 2, 40 to class 5 and 41 to class 6. Zero
  // bytes still takes a class-1 slot, and from 65 bytes on no pool holds the block.
  const std::pair<std::size_t, int> routes[] = {{0, 1},  {1, 1},  {8, 1},  {9, 2},   {16, 2},  {17, 3},
                                                {40, 5}, {41, 6}, {57, 8}, {64, 8},  {65, 0},  {1000, 0}};
  for (const auto& [size, expected] : routes) {
    void* block = manager::allocate(size);
    EXPECT_EQ(owning_class(block), expected) << size;
    manager::deallocate(block, size);
  }
}

TEST(PooledManager, ReturnedSlotIsReusedFirst) {
  void* block = manager::allocate(24);
  manager::deallocate(block, 24);
  // 24 and 20 bytes both round up to class 3, so the slot just returned is the first one handed
  // out.
  EXPECT_EQ(manager::allocate(20), block);
  manager::deallocate(block, 20);
}

TEST(PooledManager, AWrongSizeLeavesTheSlotTaken) {
  void* block = manager::allocate(16);
  manager::deallocate(block, 5);  // class 1 does not hold it: nothing happens
  // The first slot is still taken, so a second 16-byte request gets a different one.
  void* next = manager::allocate(16);
  EXPECT_NE(next, block);
  manager::deallocate(next, 16);
  manager::deallocate(block, 16);
  // block is freed after next, so it is the slot the next request reuses.
  EXPECT_EQ(manager::allocate(16), block);
  manager::deallocate(block, 16);
}

// A small framework object lives in the slot of its size.
struct small_object : vexil::memory::object {
  // The test expects class 3, which holds up to 24 bytes, so the whole object including its base
  // must fit there.
  char bytes[24];
};

TEST(PooledManager, SmallObjectsLiveInPoolSlots) {
  // new and delete of an object type go through the pools, so the slot freed by delete comes back
  // from the next new.
  auto* object = new small_object();
  EXPECT_EQ(owning_class(object), 3);
  delete object;
  auto* again = new small_object();
  EXPECT_EQ(again, object);
  delete again;
}

#else

TEST(DebugHeapManager, FreesWhateverSizeIsPassed) {
  lumero::platform::debug_heap::state before, after, difference;
  lumero::platform::debug_heap::checkpoint(before);
  void* block = manager::allocate(100);
  manager::deallocate(block, 3);
  manager::deallocate(nullptr, 100);
  lumero::platform::debug_heap::checkpoint(after);
  // Only a balanced heap between the checkpoints proves the 100-byte block was freed though
  // deallocate was told 3. The null pointer frees nothing.
  EXPECT_FALSE(lumero::platform::debug_heap::difference(difference, before, after));
}

#endif

// Alignments above the default, used to check that the allocator honours alignof of its element
// type.
struct alignas(64) over_aligned {
  char bytes[64];
};

struct alignas(16) sixteen {
  long double value;
};

TEST(Allocator, ContainersAndStringsGrowAndShrink) {
  std::vector<std::uint32_t, vexil::allocator<std::uint32_t>> numbers;
  // 5000 pushes force repeated reallocation. Every 997th element is then sampled after all the
  // moves.
  for (std::uint32_t i = 0; i < 5000; ++i) numbers.push_back(i * 3);
  for (std::uint32_t i = 0; i < 5000; i += 997) EXPECT_EQ(numbers[i], i * 3);
  numbers.resize(3);
  // Shrinking reallocates downward; the element at index 2 holds 2 × 3 = 6.
  numbers.shrink_to_fit();
  EXPECT_EQ(numbers.back(), 6u);

  vexil::wstring text;
  for (int i = 0; i < 200; ++i) text += L"ж";
  EXPECT_EQ(text.size(), 200u);
  vexil::wstring copy = text.substr(0, 3);
  EXPECT_EQ(copy, L"жжж");
  vexil::string narrow(70, 'x');
  narrow.resize(2);
  narrow.shrink_to_fit();
  EXPECT_EQ(narrow, "xx");
}

TEST(Allocator, KeepsTheAlignmentOfItsType) {
  std::vector<over_aligned, vexil::allocator<over_aligned>> big(3);
  EXPECT_EQ(address(big.data()) % 64, 0u);
  for (int i = 0; i < 9; ++i) {
    // Each request is 16·k bytes for k from 1 to 9. In a pooled build that lands in even classes
    // 2, 4, 6 or 8, or past the pools from 80 bytes on.
    std::vector<sixteen, vexil::allocator<sixteen>> values(static_cast<std::size_t>(i + 1));
    EXPECT_EQ(address(values.data()) % 16, 0u) << i;
  }
  std::vector<double, vexil::allocator<double>> doubles(5);
  EXPECT_EQ(address(doubles.data()) % alignof(double), 0u);
}

TEST(Allocator, RefusesAnOverflowingCount) {
  vexil::allocator<std::uint64_t> allocator;
  // max_size() + 1 elements cannot be expressed as a byte count, so allocate must throw
  // std::bad_alloc.
  EXPECT_THROW(static_cast<void>(allocator.allocate(allocator.max_size() + 1)), std::bad_alloc);
  allocator.deallocate(nullptr, 4);  // nothing happens
}

}  // namespace
