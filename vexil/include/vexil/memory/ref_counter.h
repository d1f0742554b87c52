#pragma once
// Intrusive reference counts: a shared object carries its own count, 1 when it
// is made; the owner that brings it to 0 deletes it. Counts change only
// through atomic read-modify-write operations.

#include <atomic>
#include <cstdint>

#include "vexil/memory/object.h"

namespace vexil {

namespace internals {

// The count of a shared object without virtual functions; it is deleted as its own type.
class counted {
 public:
  counted() noexcept : m_count(1) {}
  explicit counted(std::int32_t initial) noexcept : m_count(initial) {}
  counted(const counted&) = delete;
  counted& operator=(const counted&) = delete;

  // Each returns the new count.
  std::int32_t increment() noexcept { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t decrement() noexcept { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::int32_t count() const noexcept { return m_count.load(std::memory_order_acquire); }

 private:
  std::atomic<std::int32_t> m_count;
};

}  // namespace internals

// The count of a shared object deleted through its virtual destructor.
class ref_counter : public memory::object {
 public:
  ref_counter() noexcept = default;
  virtual ~ref_counter() = default;
  ref_counter(const ref_counter&) = delete;
  ref_counter& operator=(const ref_counter&) = delete;

  void add_ref() noexcept { m_counter.increment(); }
  // Deletes the object when the count reaches 0; returns the new count.
  std::int32_t release() noexcept {
    const std::int32_t count = m_counter.decrement();
    if (count == 0) delete this;
    return count;
  }
  std::int32_t count() const noexcept { return m_counter.count(); }

 private:
  internals::counted m_counter;
};

}  // namespace vexil
