/*
 * Tests binary_blob in two forms: a view over bytes it does not own, built on the fake allocator,
 * and an owned buffer taken from the memory manager and given back. A null view is reported only
 * when it claims a size, and the debug heap's checkpoints show an owned blob's bytes come back
 * when it is destroyed.
 */
#include "vexil/binary_blob.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/debug_heap.h"
#include "recording_sink.h"

namespace {

using vexil_text_test::recording_sink;
using vexil_text_test::reports_per_check;

using view = vexil::binary_blob<vexil::fake_allocator<unsigned char>>;
using owned = vexil::binary_blob<vexil::allocator<unsigned char>>;

// Null with size 0 is an empty view; null with size 4 breaks the blob || !size() rule and gives
// one check's reports, yet the blob keeps both values.
TEST(BinaryBlob, ViewOfNullIsReportedOnlyWithASize) {
  recording_sink sink;
  {
    const view nothing(nullptr, 0);
    EXPECT_EQ(nothing.data(), nullptr);
    EXPECT_EQ(nothing.size(), 0u);
  }
  EXPECT_EQ(sink.reports(), 0u);
  {
    const view broken(nullptr, 4);  // the values stay as given
    EXPECT_EQ(broken.data(), nullptr);
    EXPECT_EQ(broken.size(), 4u);
  }
  EXPECT_EQ(sink.reports(), reports_per_check);
  if (reports_per_check) {
    EXPECT_TRUE(sink.mentions(L"blob || !size()"));
    EXPECT_TRUE(sink.mentions(L"Invalid parameter(s). One or more parameters is not valid."));
  }
}

TEST(BinaryBlob, ViewLeavesTheBytesWithTheirOwner) {
  recording_sink sink;
  unsigned char bytes[3] = {1, 2, 3};
  {
    const view part(bytes + 1, 2);
    EXPECT_EQ(part.data(), bytes + 1);
    EXPECT_EQ(part.size(), 2u);
  }
  // Still the caller's and unchanged after the view went.
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(sink.reports(), 0u);
}

TEST(BinaryBlob, OwnedBytesComeFromTheMemoryManagerAndGoBack) {
  lumero::platform::debug_heap::state before, during, after;
  lumero::platform::debug_heap::checkpoint(before);
  {
    owned blob(300);
    ASSERT_NE(blob.data(), nullptr);
    EXPECT_EQ(blob.size(), 300u);
    std::memset(blob.data(), 0xAB, blob.size());  // all of it is writable
    EXPECT_EQ(blob.data()[299], 0xAB);
    lumero::platform::debug_heap::checkpoint(during);
  }
  lumero::platform::debug_heap::checkpoint(after);
#if !VEXIL_MEMORY_POOLED
  // The debug-heap configuration tracks the block while the blob holds it.
  EXPECT_EQ(during.blocks, before.blocks + 1);
  EXPECT_EQ(during.bytes, before.bytes + 300);
#endif
  // Both builds must be back at the starting counts once the blob is gone.
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.bytes, before.bytes);
}

// A size of 0 allocates nothing and leaves the data pointer null.
TEST(BinaryBlob, OwnedBlobOfNothingHoldsNothing) {
  const owned empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
