#include "vexil/runtime/initializer.h"

#include "platform/crt_reports.h"
#include "platform/debug_heap.h"
#include "vexil/debug/context.h"
#include "vexil/format/format.h"
#include "vexil/io/registry.h"
#include "vexil/log/channel.h"
#include "vexil/log/check_channels.h"
#include "vexil/log/html_layer.h"
#include "vexil/log/text_layer.h"
#include "vexil/log/xml_layer.h"
#include "vexil/memory/bucketshop.h"
#include "vexil/memory/pools.h"
#include "vexil/runtime/check.h"
#include "vexil/runtime/exception.h"
#include "vexil/threads/pool.h"

namespace vexil {

namespace {

// Changed only while the library is loaded or unloaded, on that one thread.
int g_start_count = 0;

void crt_invalid_parameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file, unsigned int line,
                           std::uintptr_t) {
  try {
    const log::channel crt = log::crt_channel::channel();
    wstring message;
    format(message, L"CRT detects an invalid argument: expression \"{0}\" at \"{1}\", file \"{2}\" : line {3}",
           expression, function, file, line, false);
    crt.write(log::alert(string_ref_t<wchar_t>(), message.c_str(), VEXIL_LOCATION(), log::severity_panic, nullptr));
  } catch (...) {
    // A handler of the run-time never throws back into it.
  }
  VEXIL_CHECK_TEXT(false, L"!invalid", L"CRT detects an invalid argument");
}

void crt_purecall() {
  try {
    const log::channel crt = log::crt_channel::channel();
    const wchar_t* const message = L"CRT detects a pure virtual function call";
    debug::context::capture_routine capture = debug::context::capture();
    if (crt.is_verbose() && capture) {
      debug::context state{};
      state.flags = debug::context::full;
      capture(&state);
      crt.write(log::alert(string_ref_t<wchar_t>(), message, VEXIL_LOCATION(), log::severity_panic, &state));
    } else {
      crt.write(log::alert(string_ref_t<wchar_t>(), message, VEXIL_LOCATION(), log::severity_panic, nullptr));
    }
  } catch (...) {
  }
  VEXIL_CHECK_TEXT(false, L"!purecall", L"CRT detects a pure virtual function call");
}

}  // namespace

namespace internals {

initializer::initializer() {
  if (g_start_count++ == 0) initialize();
}

initializer::~initializer() {
  if (--g_start_count == 0) finalize();
}

int initializer::count() noexcept { return g_start_count; }

void initialize() {
#if !VEXIL_MEMORY_POOLED
  // Replaces the flags: track every block, report the ones left at the end.
  lumero::platform::debug_heap::set_flags(lumero::platform::debug_heap::ALLOC_MEM_DF |
                                          lumero::platform::debug_heap::LEAK_CHECK_DF);
#endif
  lumero::platform::set_purecall_handler(&crt_purecall);
  lumero::platform::set_invalid_parameter_handler(&crt_invalid_parameter);
  // The thread slot is a thread-local variable: nothing to allocate.
  // The process-wide objects, each registering its exit hook now, in this
  // order, so they are destroyed in the reverse one after the stop.
  memory::internals::granulator::instance();
  memory::internals::bucketshop::instance();
  explorer::instance();
  log::internals::channels::instance();
  abnormal::manager::instance();
  exceptions::manager::instance();
  thread_pool::instance();  // only the registry; no thread starts at load
  log::text_layer::instance();
  log::xml_layer::instance();
  log::html_layer::instance();
}

void finalize() {
  lumero::platform::set_invalid_parameter_handler(nullptr);
  lumero::platform::set_purecall_handler(nullptr);
}

}  // namespace internals

}  // namespace vexil
