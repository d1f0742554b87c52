#pragma once
// The framework's start and stop. Every translation unit that includes this
// header defines one start-up object; the first one made in a library starts
// the framework, the last one destroyed stops it. Start installs the
// run-time's pure-call and invalid-argument handlers and makes the
// process-wide objects the framework expects from the beginning; stop removes
// the two handlers. The objects made at start are destroyed after the stop,
// in reverse order of their creation, by their own exit hooks.

#include "vexil/runtime/initializer.h"

namespace vexil::internals {
namespace {
[[maybe_unused]] initializer s_initializer;
}  // namespace
}  // namespace vexil::internals
