#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "vexil/memory/manager.h"
#include "vexil/memory/pools.h"

namespace {

using vexil::memory::manager;

struct block {
  std::uint32_t* words;
  std::size_t size;
  std::uint32_t tag;
};

// Every thread tags each block it holds with its own mark; a slot handed to
// two threads at once, or a broken free list, shows as a foreign tag.
void churn(std::uint32_t thread, std::atomic<int>& damaged) {
  std::vector<block> held;
  std::uint32_t serial = 0;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::size_t size = 8 + 8 * static_cast<std::size_t>((thread + serial) % 9);  // 8 .. 72 bytes
      auto* words = static_cast<std::uint32_t*>(manager::allocate(size));
      const std::uint32_t tag = (thread << 24) | (serial++ & 0xFFFFFF);
      for (std::size_t w = 0; w < size / 4; ++w) words[w] = tag;
      held.push_back({words, size, tag});
    }
    // Give back every other block, oldest first, so frees land across granules.
    std::vector<block> kept;
    for (std::size_t i = 0; i < held.size(); ++i) {
      const block& b = held[i];
      for (std::size_t w = 0; w < b.size / 4; ++w)
        if (b.words[w] != b.tag) {
          damaged.fetch_add(1);
          break;
        }
      if (i % 2 == 0)
        manager::deallocate(b.words, b.size);
      else
        kept.push_back(b);
    }
    held.swap(kept);
  }
  for (const block& b : held) manager::deallocate(b.words, b.size);
}

TEST(MemoryStress, EightThreadsNeverShareASlot) {
#if VEXIL_MEMORY_POOLED
  vexil::memory::internals::granulator::instance();  // as the framework's start does, before any thread
#endif
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (std::uint32_t t = 1; t <= 8; ++t) threads.emplace_back(churn, t, std::ref(damaged));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
}

}  // namespace
