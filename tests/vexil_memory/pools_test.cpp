#include "vexil/memory/pools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using vexil::memory::internals::granular;
using vexil::memory::internals::granule;

std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Pools of their own, so no other allocation of the process moves their slots.
TEST(Pools, NewPoolHandsOutAscendingSlotsAndReusesTheLastFreed) {
  granular<3> pool;
  void* first = pool.allocate();
  void* second = pool.allocate();
  EXPECT_EQ(address(second), address(first) + 24);
  EXPECT_TRUE(pool.deallocate(first));
  EXPECT_EQ(pool.allocate(), first);
  void* third = pool.allocate();
  EXPECT_EQ(address(third), address(second) + 24);
}

TEST(Pools, GrowsByGranulesAndWalksBackToFreeSlots) {
  auto pool = std::make_unique<granular<1>>();
  std::vector<void*> slots;
  for (int i = 0; i < 1024; ++i) slots.push_back(pool->allocate());
  EXPECT_EQ(pool->granule_count(), 1u);
  for (std::size_t i = 1; i < slots.size(); ++i) ASSERT_EQ(address(slots[i]), address(slots[i - 1]) + 8);

  void* overflow = pool->allocate();  // the 1025th makes the second granule
  EXPECT_EQ(pool->granule_count(), 2u);
  EXPECT_TRUE(address(overflow) < address(slots.front()) || address(overflow) > address(slots.back()));

  // The second granule is current; once it is full, a slot freed in the first is found again.
  for (int i = 1; i < 1024; ++i) pool->allocate();
  EXPECT_TRUE(pool->deallocate(slots[500]));
  EXPECT_EQ(pool->allocate(), slots[500]);
  EXPECT_EQ(pool->granule_count(), 2u);

  // A granule whose slots are all free stays and is used before a new one is made.
  for (void* slot : slots) EXPECT_TRUE(pool->deallocate(slot));
  EXPECT_EQ(pool->granule_count(), 2u);
  void* again = pool->allocate();
  EXPECT_TRUE(address(again) >= address(slots.front()) && address(again) <= address(slots.back()));
  EXPECT_EQ(pool->granule_count(), 2u);
  // Destroying the pool releases both granules with slots still taken (AddressSanitizer checks the leak).
}

TEST(Pools, RefusesForeignPointers) {
  granular<2> pool;
  granular<4> other;
  void* slot = other.allocate();
  void* heap = std::malloc(16);
  alignas(void*) unsigned char local[16] = {};
  EXPECT_FALSE(pool.deallocate(slot));
  EXPECT_FALSE(pool.deallocate(heap));
  EXPECT_FALSE(pool.deallocate(local));
  EXPECT_FALSE(pool.holds(slot));
  EXPECT_TRUE(other.holds(slot));
  EXPECT_TRUE(other.deallocate(slot));
  std::free(heap);
}

TEST(Pools, SlotsOfEvenClassesSuitSixteenByteAlignment) {
  granular<2> pool;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(address(pool.allocate()) % 16, 0u);
  granular<3> odd;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(address(odd.allocate()) % 8, 0u);
}

TEST(Pools, IntervalOrderFindsTheRangeHoldingAPoint) {
  using range = vexil::interval<std::uintptr_t>;
  EXPECT_EQ(range(9, 3).begin(), 3u);  // swapped into order
  const range low(10, 20), high(30, 40);
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  const range inside(20, 20), between(25, 25);
  EXPECT_FALSE(inside < low);  // equivalent: 20 lies in [10, 20]
  EXPECT_FALSE(low < inside);
  EXPECT_TRUE(low < between);
  EXPECT_TRUE(between < high);
}

}  // namespace
