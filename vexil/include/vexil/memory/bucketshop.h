#pragma once
// The bucket shop: a table for up to 1000 buckets of 10 MiB with a lock and a
// fill mark. Nothing takes a bucket from it yet; it is made at start, right
// after the pools, and its destruction frees whatever buckets it holds.

#include <cstddef>
#include <cstdint>

#include "vexil/memory/ref_counter.h"
#include "vexil/threads/policies.h"

namespace vexil::memory::internals {

class bucketshop {
 public:
  static constexpr std::size_t capacity = 1000;

  struct bucket {
    unsigned char storage[10485760];
    std::uint32_t words[2];
    std::uint8_t flag;
  };

  bucketshop() noexcept;
  ~bucketshop();
  bucketshop(const bucketshop&) = delete;
  bucketshop& operator=(const bucketshop&) = delete;

  static bucketshop& instance();

  // Buckets taken so far (the fill mark's distance from the first entry).
  std::size_t taken() const noexcept { return static_cast<std::size_t>(m_top - m_buckets); }
  const bucket* entry(std::size_t index) const noexcept { return index < capacity ? m_buckets[index] : nullptr; }

 protected:
#if !VEXIL_MEMORY_POOLED
  // Must be back at 0 when the shop is destroyed.
  vexil::internals::counted& screamer() noexcept { return m_screamer; }
#endif

 private:
  bucket* m_buckets[capacity];
  critical_section m_section;
  bucket** m_top;
#if !VEXIL_MEMORY_POOLED
  vexil::internals::counted m_screamer;
#endif
};

}  // namespace vexil::memory::internals
