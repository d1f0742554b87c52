/*
 * Renders records as plain text, unescaped. Every record begins with a line of time, host, pid and
 * tid plus a channel line, then adds the fields of its type and ends with an empty line. `section`
 * writes nothing, so a text log has no opening or closing part. The `std::wstring` and
 * `std::string` exception overloads convert the channel, render through the wide overload, then
 * convert the result back.
 */
#include "vexil/log/text_layer.h"

#include "layer_text.h"
#include "vexil/patterns/singleton.h"
#include "vexil/text/conversions.h"

namespace vexil::log {

namespace {

using internals::decimal;
using internals::hexadecimal;

// Writes two lines: "date time; host: …; pid: …; tid: …" and then "channel: …".
void write_header(wstring& out, const location& place, string_ref_t<wchar_t> channel) {
  internals::write_datetime(out, L" ");
  write(out, L"; ", L"host: ", environment::current().computer_name(), L"; ", L"pid: ", decimal(place.process()),
        L"; ", L"tid: ", decimal(place.thread()), true);
  write(out, L"channel: ", channel, true);
}

}  // namespace

text_layer& text_layer::instance() { return singleton<text_layer, cpp_lifetime, thread_unsafe>::instance(); }

void text_layer::section(wstring&, section_type) {}

void text_layer::stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) {
  write_header(out, record.location(), channel);
  write(out, L"message: ", record.text(), true);
  write(out, true);
}

void text_layer::stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) {
  const location& place = record.location();
  write_header(out, place, channel);
  // Expression and situation lines are left out when empty. The trace line is always built from
  // the record's location.
  if (!record.expression().empty()) write(out, L"expression: ", record.expression(), true);
  if (!record.message().empty()) write(out, L"situation: ", record.message(), true);
  write(out, L"trace: ", L"at \"", place.function(), L"\", ", L"file \"", place.file(), L"\": ", L"line ",
        decimal(internals::line_number(place.line())), true);
  write(out, true);
}

void text_layer::stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) {
  write_header(out, record.location(), channel);
  write(out, L"situation: ", record.message(), true);
  write(out, L"stack frames: ", true);
  // The "stack frames:" line appears even for an empty stack, with nothing after it.
  stringize(out, record.callstack());
  write(out, true);
}

void text_layer::stringize(wstring& out, const debug::callstack& stack) {
  // Each frame takes two lines: image, hex base and symbol name, then file and line.
  for (const debug::callstack::frame& frame : stack)
    write(out, L"\t", frame.image, L"[base: 0x", hexadecimal(frame.base), L"]!", frame.name, L"\n\tfile \"",
          frame.filename, L"\": line ", decimal(frame.line), true);
}

void text_layer::stringize(wstring& out, const exception& record, const wstring& channel) {
  stringize(out, record, string_ref_t<wchar_t>(channel));
}

// The wide standard string is copied element by element, and `out` is appended only once the whole
// text is built.
void text_layer::stringize(std::wstring& out, const exception& record, const std::wstring& channel) {
  const wstring name(channel.begin(), channel.end());
  wstring text;
  stringize(text, record, name);
  out.append(text.begin(), text.end());
}

// The channel is widened from ANSI, and the finished text is narrowed back before being added to
// `out`.
void text_layer::stringize(std::string& out, const exception& record, const std::string& channel) {
  wstring name;
  ansi_to_wide(name, string_ref_t<char>(channel));
  wstring text;
  stringize(text, record, name);
  std::string narrow;
  wide_to_ansi(narrow, string_ref_t<wchar_t>(text));
  out += narrow;
}

}  // namespace vexil::log
