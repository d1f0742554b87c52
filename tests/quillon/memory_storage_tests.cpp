/*
 * Checks the chunked element store and the price list built on it. Elements come zeroed, keep
 * their address while later chunks are added, and sit next to each other within a chunk. The list
 * adds records in order and gives out only indices in use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "memory_storage.h"

namespace quillon {
namespace {

TEST(MemoryStorage, ElementsAreZeroedAndNeverMoveWhenLaterChunksArrive) {
  // Four elements per chunk: index 3 ends chunk 0, and indices 8 and 9 are the first two of chunk
  // 2.
  CMemoryStorage storage(4, sizeof(PriceRec));
  auto* first = static_cast<PriceRec*>(storage.GetElement(0));
  ASSERT_NE(first, nullptr);
  first->date = 20240102;

  // Element 9 lives in chunk 2: chunks 1 and 2 are added.
  auto* ninth = static_cast<PriceRec*>(storage.GetElement(9));
  ASSERT_NE(ninth, nullptr);
  const PriceRec zero{};
  EXPECT_EQ(std::memcmp(ninth, &zero, sizeof zero), 0);
  // Growing must not move earlier chunks, or pointers already handed out would no longer reach
  // their elements.
  EXPECT_EQ(storage.GetElement(0), first);
  EXPECT_EQ(first->date, 20240102);
  // Elements of one chunk are contiguous.
  EXPECT_EQ(static_cast<PriceRec*>(storage.GetElement(3)), first + 3);
  EXPECT_EQ(static_cast<PriceRec*>(storage.GetElement(8)) + 1, ninth);
  // A negative index gives null and adds no chunk.
  EXPECT_EQ(storage.GetElement(-1), nullptr);
}

TEST(PriceList, AddsInOrderAndReachesOnlyRecordsInUse) {
  PriceList list(0);  // the default chunk of 10000
  // 10002 records fill the first chunk and put two into a second, so At has to cross a chunk
  // boundary.
  for (int i = 0; i < 10002; ++i) {
    PriceRec rec{};
    rec.date = i;
    ASSERT_TRUE(list.Add(rec));
  }
  EXPECT_EQ(list.Count(), 10002);
  ASSERT_NE(list.At(10001), nullptr);
  EXPECT_EQ(list.At(10001)->date, 10001);
  // Index 9999 is the last slot of the first chunk and is reached directly from its start.
  EXPECT_EQ(list.At(9999), list.FirstChunk() + 9999);
  // One past the count gives null even though its slot in the second chunk exists.
  EXPECT_EQ(list.At(10002), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
}

}  // namespace
}  // namespace quillon
