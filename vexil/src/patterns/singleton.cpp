/*
 * Lifetime hooks for singletons: destruction is registered with `std::atexit`, and use after
 * destruction throws `std::runtime_error` naming its place.
 */
#include "vexil/patterns/singleton.h"

#include <stdexcept>
#include <string>

#include "vexil/runtime/assert.h"

namespace vexil {

void cpp_lifetime::schedule_destruction(void (*destroy)()) { std::atexit(destroy); }

void cpp_lifetime::dead_refference() {
  throw std::runtime_error("Situation: dead reference detected.\r\nWhere: " +
                           runtime::internals::place_text(__PRETTY_FUNCTION__, __FILE__, __LINE__));
}

}  // namespace vexil
