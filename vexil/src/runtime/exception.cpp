#include "vexil/runtime/exception.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vexil/containers/range.h"

namespace vexil {
namespace {
// Set on a thread once a fault reached the filter: from then on it runs
// inside the signal handler, where the exit lists must not run.
thread_local bool t_in_fault = false;
}  // namespace
}  // namespace vexil

namespace vexil::exceptions {

namespace {
// The manager while it exists; the fault handler reaches it without creating it.
std::atomic<manager*> g_manager{nullptr};

// Drops the frames of the fault handler itself, so that the stack begins with
// the faulting instruction; unchanged when that instruction is not on it.
void start_at_fault(debug::context& state, const void* instruction) {
  const auto fault = reinterpret_cast<std::uintptr_t>(instruction);
  if (!fault) return;
  for (std::uint32_t i = 0; i < state.count; ++i) {
    if (state.frames[i] != fault) continue;
    std::memmove(state.frames, state.frames + i, (state.count - i) * sizeof state.frames[0]);
    state.count -= i;
    return;
  }
}
}  // namespace

bool manager::handling_fault() noexcept { return t_in_fault; }

manager& manager::instance() { return singleton<manager, cpp_lifetime, thread_unsafe>::instance(); }

manager::manager() : m_installed(false) {
  g_manager.store(this, std::memory_order_release);
  m_installed = lumero::platform::install_fault_handler(&manager::top_level_filter) ==
                lumero::platform::fault_install::installed;
}

manager::~manager() {
  if (m_installed) lumero::platform::remove_fault_handler();
  m_installed = false;
  g_manager.store(nullptr, std::memory_order_release);
}

void manager::add(handler* entry) { access(m_handlers)->push_front(entry); }

void manager::remove(handler* entry) {
  auto handlers = access(m_handlers);
  for (auto position = handlers->begin(); position != handlers->end(); ++position) {
    if (*position == entry) {
      handlers->erase(position);
      return;
    }
  }
}

void manager::top_level_filter(const lumero::platform::fault_record& record) {
  t_in_fault = true;
  if (manager* self = g_manager.load(std::memory_order_acquire)) {
    // A fault on a second thread waits here while the first ends the process.
    auto handlers = access(self->m_handlers);
    // So one record serves every fault; it is too large for the signal stack.
    static debug::context state;
    std::memset(&state, 0, sizeof state);
    state.flags = debug::context::full;
    debug::context::capture()(&state);
    start_at_fault(state, record.instruction);
    exception_pointers pointers{&record, &state};
    for (auto range = internals::make_range(*handlers); !range.empty(); range.pop_front())
      range.front()->invoke(pointers);
  }
  std::terminate();
}

filter::~filter() {
  if (m_handler) manager::instance().remove(get_impl(m_handler));
}

void filter::inject() {
  if (m_handler) manager::instance().add(get_impl(m_handler));
}

}  // namespace vexil::exceptions

namespace vexil::abnormal {

namespace {
std::atomic<manager*> g_manager{nullptr};
// Whether this thread ends through the managers' handlers.
thread_local bool t_armed = false;
// Set while this thread runs the handlers: a terminate from inside one ends at once.
thread_local bool t_terminating = false;
}  // namespace

manager& manager::instance() { return singleton<manager, cpp_lifetime, thread_unsafe>::instance(); }

manager::manager() : m_previous(nullptr) {
  g_manager.store(this, std::memory_order_release);
  // The copy that holds the faults holds terminate too; a later copy leaves both.
  if (!lumero::platform::fault_handler_taken()) {
    m_previous = std::set_terminate(&manager::on_terminate);
    if (m_previous == &manager::on_terminate) m_previous = nullptr;
  }
  enter_thread();
}

manager::~manager() {
  if (std::get_terminate() == &manager::on_terminate) std::set_terminate(m_previous);
  leave_thread();
  g_manager.store(nullptr, std::memory_order_release);
}

void manager::add(handler* entry) { access(m_handlers)->push_front(entry); }

void manager::remove(handler* entry) {
  auto handlers = access(m_handlers);
  for (auto position = handlers->begin(); position != handlers->end(); ++position) {
    if (*position == entry) {
      handlers->erase(position);
      return;
    }
  }
}

void manager::on_terminate() {
  manager* self = g_manager.load(std::memory_order_acquire);
  if (t_terminating) std::_Exit(1);
  if (!t_armed || !self) {
    if (self && self->m_previous) self->m_previous();
    std::abort();
  }
  t_terminating = true;
  {
    auto handlers = access(self->m_handlers);
    for (auto range = internals::make_range(*handlers); !range.empty(); range.pop_front()) range.front()->invoke();
  }
  // After a fault this still runs in the signal handler: destructors and exit
  // hooks of the whole process could deadlock there on a lock the fault left held.
  if (t_in_fault) std::_Exit(1);
  std::exit(1);
}

void manager::enter_thread() noexcept {
  t_armed = true;
  lumero::platform::ensure_alternate_stack();
}

void manager::leave_thread() noexcept {
  t_armed = false;
  lumero::platform::release_alternate_stack();
}

filter::~filter() {
  if (m_handler) manager::instance().remove(get_impl(m_handler));
}

void filter::inject() {
  if (m_handler) manager::instance().add(get_impl(m_handler));
}

}  // namespace vexil::abnormal
