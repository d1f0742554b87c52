/*
 * Journals the framework's state as "two" at load and unload.
 */
#include "probe.h"
#include "vexil/runtime/startup.h"

namespace {
vexrt_probe::step s_step("two");
}
