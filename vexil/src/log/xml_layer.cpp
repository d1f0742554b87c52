/*
 * Renders records as XML inside a `vexil_log` root element. `section_open` writes the root, the
 * open time and a `cpu` block; `section_close` writes the close time and the end tag, so records
 * must come between them. Each record is an element named after its severity, opened by
 * `write_head` with `datetime`, `host`, `pid` and `tid` attributes plus a `channel` child, and
 * closed by `write_tail` with the same name. Alerts and exceptions add either a `callstack` of
 * `frame` elements or, for an empty stack, a `trace` built from the record's location. Every
 * outside text is escaped with `xml_escape` into a local scratch string.
 */
#include "vexil/log/xml_layer.h"

#include "layer_text.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/conversions.h"
#include "vexil/text/escape.h"

namespace vexil::log {

namespace {

using internals::decimal;
using internals::hexadecimal;

// The escaped copy of a text; valid until the next call with the same scratch.
const wstring& escaped(wstring& scratch, string_ref_t<wchar_t> text) { return xml_escape(scratch, text); }

// Widens ANSI text before escaping; the CPU vendor and brand take this path.
const wstring& escaped(wstring& scratch, const char* narrow) {
  wstring wide;
  ansi_to_wide(wide, string_ref_t<char>(narrow));
  return xml_escape(scratch, string_ref_t<wchar_t>(wide));
}

// Any value other than the three known architectures gives "Unknown".
const wchar_t* architecture(std::uint32_t value) {
  switch (value) {
    case cpu_traits::arch_x86:
      return L"x86";
    case cpu_traits::arch_amd64:
      return L"AMD64";
    case cpu_traits::arch_ia64:
      return L"IA64";
    default:
      return L"Unknown";
  }
}

// Head and tail both name the element with `log::severity` of the same code, so the opening and
// closing tags match.
void write_head(wstring& out, severity_code severity, const location& place, string_ref_t<wchar_t> channel) {
  wstring scratch;
  write(out, L"\t<", log::severity(severity), L" ", L"datetime=\"");
  internals::write_datetime(out, L" ");
  write(out, L"\" ", L"host=\"", escaped(scratch, environment::current().computer_name()), L"\" ", L"pid=\"",
        decimal(place.process()), L"\" ", L"tid=\"", decimal(place.thread()), L"\">", true);
  write(out, L"\t\t<channel>", escaped(scratch, channel), L"</channel>", true);
}

void write_tail(wstring& out, severity_code severity) { write(out, L"\t</", log::severity(severity), L">", true); }

}  // namespace

xml_layer& xml_layer::instance() { return singleton<xml_layer, cpp_lifetime, thread_unsafe>::instance(); }

void xml_layer::section(wstring& out, section_type kind) {
  if (kind == section_open) {
    // Reserving room for the header block up front saves repeated growth of `out`.
    out.reserve(out.size() + 512);
    const cpu_traits& cpu = environment::current().cpu();
    wstring scratch;
    write(out, L"<vexil_log>", true);
    write(out, L"\t<open datetime=\"");
    internals::write_datetime(out, L" ");
    write(out, L"\" />", true);
    write(out, L"\t<cpu>", true);
    write(out, L"\t\t<vendor>", escaped(scratch, cpu.vendor), L"</vendor>", true);
    write(out, L"\t\t<architecture>", architecture(cpu.architecture), L"</architecture>", true);
    write(out, L"\t\t<brand name=\"", escaped(scratch, cpu.brand), L"\" index=\"", decimal(cpu.brand_index), L"\" />",
          true);
    write(out, L"\t\t<number logical=\"", decimal(cpu.logical), L"\" physical=\"", decimal(cpu.physical), L"\" />",
          true);
    write(out, L"\t\t<features>", true);
    write(out, L"\t\t\t");
    // Each bit set in `cpu.features` adds its name and a space, in table order. For example, the
    // MMX and SSE bits give "MMX SSE ", ending in a space.
    static const struct {
      std::uint32_t bit;
      const wchar_t* text;
    } features[] = {{cpu_traits::cpu_mmx, L"MMX "},     {cpu_traits::cpu_3dnow, L"3DNOW "},
                    {cpu_traits::cpu_rdtscp, L"RDTSCP "}, {cpu_traits::cpu_sse, L"SSE "},
                    {cpu_traits::cpu_sse2, L"SSE2 "},   {cpu_traits::cpu_sse3, L"SSE3 "},
                    {cpu_traits::cpu_ssse3, L"SSSE3 "}, {cpu_traits::cpu_sse41, L"SSE4.1 "},
                    {cpu_traits::cpu_sse42, L"SSE4.2 "}, {cpu_traits::cpu_sse4a, L"SSE4A "}};
    for (const auto& feature : features)
      if (cpu.features & feature.bit) write(out, feature.text);
    // Ends the features line, which is empty when no listed bit is set.
    write(out, true);
    write(out, L"\t\t</features>", true);
    write(out, L"\t</cpu>", true);
  } else if (kind == section_close) {
    write(out, L"\t<close datetime=\"");
    internals::write_datetime(out, L" ");
    write(out, L"\" />", true);
    write(out, L"</vexil_log>", true);
  }
}

void xml_layer::stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) {
  wstring scratch;
  write_head(out, record.severity(), record.location(), channel);
  write(out, L"\t\t<message>", escaped(scratch, record.text()), L"</message>", true);
  write_tail(out, record.severity());
}

namespace {

// The call stack when it has frames, else the record's location.
template <typename Stringize>
void write_stack(wstring& out, const debug::callstack& stack, const location& place, Stringize frames) {
  wstring scratch;
  // The early return means a record gets either a `callstack` or a `trace`, never both.
  if (!stack.empty()) {
    write(out, L"\t\t<callstack>", true);
    frames(out, stack);
    write(out, L"\t\t</callstack>", true);
    return;
  }
  write(out, L"\t\t<trace>", true);
  write(out, L"\t\t\t<filename>", escaped(scratch, place.file()), L"</filename>", true);
  write(out, L"\t\t\t<function>", escaped(scratch, place.function()), L"</function>", true);
  // Negative lines print through `uint32_t`, so -1 gives 4294967295.
  write(out, L"\t\t\t<line>", decimal(internals::line_number(place.line())), L"</line>", true);
  write(out, L"\t\t</trace>", true);
}

}  // namespace

void xml_layer::stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) {
  wstring scratch;
  write_head(out, record.severity(), record.location(), channel);
  if (!record.expression().empty())
    write(out, L"\t\t<expression>", escaped(scratch, record.expression()), L"</expression>", true);
  if (!record.message().empty())
    write(out, L"\t\t<situation>", escaped(scratch, record.message()), L"</situation>", true);
  // The lambda captures `this` so the free `write_stack` can call the member frame writer.
  write_stack(out, record.callstack(), record.location(),
              [this](wstring& text, const debug::callstack& stack) { stringize(text, stack); });
  write_tail(out, record.severity());
}

void xml_layer::stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) {
  wstring scratch;
  write_head(out, record.severity(), record.location(), channel);
  // Unlike an alert, an exception writes its situation even when it is empty.
  write(out, L"\t\t<situation>", escaped(scratch, record.message()), L"</situation>", true);
  write_stack(out, record.callstack(), record.location(),
              [this](wstring& text, const debug::callstack& stack) { stringize(text, stack); });
  write_tail(out, record.severity());
}

// Each frame writes module, symbol and place children. Base and address are in hex with an "h"
// suffix; line and displacements are decimal.
void xml_layer::stringize(wstring& out, const debug::callstack& stack) {
  wstring scratch;
  for (const debug::callstack::frame& frame : stack) {
    write(out, L"\t\t\t<frame>", true);
    write(out, L"\t\t\t\t<module base=\"", hexadecimal(frame.base), L"h\" image=\"", escaped(scratch, frame.image),
          L"\" />", true);
    write(out, L"\t\t\t\t<symbol address=\"", hexadecimal(frame.address), L"h\" name=\"", escaped(scratch, frame.name),
          L"\" displacement=\"", decimal(frame.displacement), L"\" />", true);
    write(out, L"\t\t\t\t<place filename=\"", escaped(scratch, frame.filename), L"\" line=\"", decimal(frame.line),
          L"\" displacement=\"", decimal(frame.line_displacement), L"\" />", true);
    write(out, L"\t\t\t</frame>", true);
  }
}

}  // namespace vexil::log
