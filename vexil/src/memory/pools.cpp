#include "vexil/memory/pools.h"

namespace vexil::memory::internals {

namespace {

template <unsigned N>
void* allocate_slot() {
  return pool<N>::instance().allocate();
}

// A pool already destroyed at exit took its granules with it: nothing to give back.
template <unsigned N>
bool deallocate_slot(void* pointer) {
  granular<N>* const owner = pool<N>::find();
  return owner && owner->deallocate(pointer);
}

template <unsigned N>
void install(granulator::entry& entry) {
  entry.allocate = &allocate_slot<N>;
  entry.deallocate = &deallocate_slot<N>;
  // Makes the pool with its first granule and leaves every slot free.
  entry.deallocate(entry.allocate());
}

}  // namespace

granulator::granulator() {
  install<8>(m_table[7]);
  install<7>(m_table[6]);
  install<6>(m_table[5]);
  install<5>(m_table[4]);
  install<4>(m_table[3]);
  install<3>(m_table[2]);
  install<2>(m_table[1]);
  install<1>(m_table[0]);
}

granulator& granulator::instance() { return singleton<granulator, cpp_lifetime, thread_safe>::instance(); }

granulator* granulator::find() noexcept { return singleton<granulator, cpp_lifetime, thread_safe>::find(); }

}  // namespace vexil::memory::internals
