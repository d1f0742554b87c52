// Made before this library's first start-up object, so destroyed after the stop
// and after every object made at start.
#include "probe.h"

#include <exception>

#include "platform/crt_reports.h"
#include "platform/fault_signals.h"
#include "vexil/runtime/exception.h"
#include "vexil/runtime/initializer.h"

namespace vexrt_probe {

namespace {
step s_before("early");
}

step::step(const char* name) : m_name(name) { report("up"); }
step::~step() { report("down"); }

void step::report(const char* when) const {
  std::string line = m_name + " " + when + " count=" + std::to_string(vexil::internals::initializer::count()) +
                     " purecall=" + (lumero::platform::get_purecall_handler() ? "1" : "0") +
                     " invalid=" + (lumero::platform::get_invalid_parameter_handler() ? "1" : "0") +
                     " faults=" + (lumero::platform::fault_handler_installed() ? "1" : "0") +
                     " terminate=" + (std::get_terminate() == &vexil::abnormal::manager::on_terminate ? "1" : "0");
  vexrt_journal(line.c_str());
}

}  // namespace vexrt_probe
