#pragma once
// The size-class pools of the pooled configuration: for each class N = 1..8
// a pool of 8 * N-byte slots that grows by granules of 1024 slots and never
// shrinks while it lives; the granulator reaches the eight pools by class.
// A slot given back is the first one handed out again.
//
// Pools and granulator are singletons destroyed at exit; giving a slot back
// after that does nothing, since its granule has gone with its pool.

#include <cstddef>
#include <cstdint>
#include <map>

#include "vexil/containers/interval.h"
#include "vexil/patterns/singleton.h"
#include "vexil/threads/policies.h"

namespace vexil::memory::internals {

using address_range = interval<std::uintptr_t>;

// One heap block: the slot area, then the head of the free list threaded
// through the free slots (a free slot's first word links to the next one).
template <unsigned N>
class granule {
 public:
  static constexpr std::size_t slot_size = 8 * N;
  static constexpr std::size_t slot_count = 1024;
  static constexpr std::size_t area_size = slot_size * slot_count;

  // Every slot free, handed out in ascending address order.
  granule() noexcept {
    for (std::size_t i = 0; i + 1 < slot_count; ++i) link(slot(i)) = slot(i + 1);
    link(slot(slot_count - 1)) = nullptr;
    m_head = slot(0);
  }
  granule(const granule&) = delete;
  granule& operator=(const granule&) = delete;

  // The granule must not be full.
  void* allocate() noexcept {
    void* taken = m_head;
    m_head = link(taken);
    return taken;
  }
  void deallocate(void* pointer) noexcept {
    link(pointer) = m_head;
    m_head = pointer;
  }
  bool full() const noexcept { return m_head == nullptr; }
  // [first slot, one past the last slot].
  address_range range() const noexcept {
    const auto first = reinterpret_cast<std::uintptr_t>(m_slots);
    return address_range(first, first + area_size);
  }

 private:
  void* slot(std::size_t index) noexcept { return m_slots + index * slot_size; }
  static void*& link(void* slot) noexcept { return *static_cast<void**>(slot); }

  // 16-aligned, so slots of the even classes suit any 16-byte aligned type.
  alignas(16) unsigned char m_slots[area_size];
  void* m_head;
};

// The pool of class N; one critical section guards it all.
template <unsigned N>
class granular {
 public:
  using granule_type = granule<N>;
  using map_type = std::map<address_range, granule_type*>;

  // Holds the pool's lock while it lives.
  class accessor {
   public:
    explicit accessor(granular& pool) : m_pool(&pool), m_lock(pool.m_section, true) {}
    map_type& operator*() const noexcept { return m_pool->m_granules; }
    map_type* operator->() const noexcept { return &m_pool->m_granules; }

   private:
    granular* m_pool;
    critical_section_guard m_lock;
  };

  // One granule, every slot free.
  granular() : m_current(new granule_type) {
    try {
      accessor granules(*this);
      granules->emplace(m_current->range(), m_current);
    } catch (...) {
      delete m_current;
      throw;
    }
  }

  // Releases every granule, whether its slots are free or not.
  ~granular() {
    m_current = nullptr;
    accessor granules(*this);
    for (auto& entry : *granules) delete entry.second;
    granules->clear();
  }
  granular(const granular&) = delete;
  granular& operator=(const granular&) = delete;

  // A slot of 8 * N bytes; never null. Throws std::bad_alloc when no new granule can be had.
  void* allocate() {
    accessor granules(*this);
    if (m_current && !m_current->full()) return m_current->allocate();
    for (auto& entry : *granules) {
      if (!entry.second->full()) {
        m_current = entry.second;
        return m_current->allocate();
      }
    }
    auto* fresh = new granule_type;
    try {
      granules->emplace(fresh->range(), fresh);
    } catch (...) {
      delete fresh;
      throw;
    }
    m_current = fresh;
    return m_current->allocate();
  }

  // True when a granule of this pool holds the pointer and took it back.
  bool deallocate(void* pointer) noexcept {
    accessor granules(*this);
    const auto found = granules->find(address_range(pointer));
    if (found == granules->end()) return false;
    found->second->deallocate(pointer);
    return true;
  }

  // Whether a granule of this pool holds the address.
  bool holds(const void* pointer) {
    accessor granules(*this);
    return granules->find(address_range(pointer)) != granules->end();
  }
  std::size_t granule_count() {
    accessor granules(*this);
    return granules->size();
  }

 private:
  map_type m_granules;
  critical_section m_section;
  granule_type* m_current;
};

template <unsigned N>
using pool = singleton<granular<N>, cpp_lifetime, thread_safe>;

// The table of the eight pools, entry i for class i + 1. Made first of all
// the framework's services; making it makes the pools, 8 down to 1.
class granulator {
 public:
  struct entry {
    void* (*allocate)();
    bool (*deallocate)(void* pointer);
  };
  static constexpr std::size_t class_count = 8;

  // Creates the granulator (and with it the pools) on first use.
  static granulator& instance();
  // The granulator when it lives; never creates it.
  static granulator* find() noexcept;

  const entry& operator[](std::size_t index) const noexcept { return m_table[index]; }

 protected:
  granulator();
  ~granulator() = default;

 private:
  entry m_table[class_count];
};

}  // namespace vexil::memory::internals
