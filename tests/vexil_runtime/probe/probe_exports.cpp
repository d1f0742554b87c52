// What a test asks of the probe: filters that speak on a fault, and the run-time's two reports.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/crt_reports.h"
#include "probe.h"
#include "vexil/log/check_channels.h"
#include "vexil/log/layer.h"
#include "vexil/log/transport.h"
#include "vexil/runtime/exception.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void speak(vexil::exceptions::exception_pointers&) {
  const char* text = PROBE_NAME "-filter;";
  (void)!write(STDERR_FILENO, text, std::strlen(text));
}

struct shape {
  __attribute__((noinline)) shape();
  virtual ~shape();
  virtual int area() const = 0;
};
struct square : shape {
  int area() const override { return 4; }
};
__attribute__((noinline)) int call_area(const shape* s) {
  const shape* volatile hidden = s;  // the compiler must not know what s is
  return hidden->area();
}
int g_area = 0;
int (*volatile g_call_area)(const shape*) = &call_area;
shape::shape() { g_area = g_call_area(this); }  // a pure call: the object is no square yet
shape::~shape() = default;
}  // namespace

namespace {
// Says on standard error how long the stack of each alert is.
class stack_layer final : public vexil::log::layer {
  void section(vexil::wstring&, section_type) override {}
  void stringize(vexil::wstring&, const vexil::debug::callstack&) override {}
  void stringize(vexil::wstring&, const vexil::log::exception&, vexil::wstring_ref) override {}
  void stringize(vexil::wstring& out, const vexil::log::alert& record, vexil::wstring_ref) override {
    out = record.callstack().empty() ? L"alert stack=empty;" : L"alert stack=frames;";
  }
  void stringize(vexil::wstring&, const vexil::log::message&, vexil::wstring_ref) override {}
};
class stderr_transport final : public vexil::log::transport {
 public:
  using transport::transport;

 private:
  void output(vexil::log::severity_code, const vexil::wstring& text) override {
    const std::string narrow(text.begin(), text.end());
    (void)!write(STDERR_FILENO, narrow.data(), narrow.size());
  }
};
}  // namespace

PROBE_EXPORT void vexrt_probe_watch_crt(bool verbose) {
  static stack_layer layer;
  static stderr_transport transport(layer);
  vexil::log::channel crt = vexil::log::crt_channel::channel();
  crt.set_verbose(verbose);
  crt.inject(transport);
}

PROBE_EXPORT void vexrt_probe_add_filter() { static vexil::exceptions::filter filter(&speak); }

PROBE_EXPORT bool vexrt_probe_holds_faults() { return vexil::exceptions::manager::instance().installed(); }

PROBE_EXPORT void vexrt_probe_pure_call() { square s; }

PROBE_EXPORT void vexrt_probe_invalid_parameter() {
  lumero::platform::report_invalid_parameter(L"buffer != nullptr", L"strcpy_s", L"string.c", 42);
}
