#pragma once
// The three log records: a message, an alert about a failed expression, and an
// exception caught by a filter. Plain values; every text in them is wide.

#include "vexil/debug/callstack.h"
#include "vexil/format/write.h"
#include "vexil/log/location.h"
#include "vexil/log/severity.h"
#include "vexil/memory/object.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::exceptions {
struct exception_pointers;
}  // namespace vexil::exceptions

namespace vexil::log {

class message : public memory::object {
 public:
  message(string_ref_t<wchar_t> text, const log::location& place) : m_text(text.str<wstring>()), m_location(place) {}

  const wstring& text() const noexcept { return m_text; }
  const log::location& location() const noexcept { return m_location; }
  severity_code severity() const noexcept { return severity_info; }

 private:
  wstring m_text;
  log::location m_location;
};

class alert : public memory::object {
 public:
  // The alerts of the framework's own reports. A null or empty text gives an
  // empty field; the call stack is built only when a context is given.
  // Without an expression (the invalid-argument report), severity panic unless said otherwise.
  alert(const wstring& message, const log::location& place, const debug::context* context)
      : alert(message, place, severity_panic, context) {}
  alert(const wstring& message, const log::location& place, severity_code severity, const debug::context* context)
      : m_location(place), m_severity(severity) {
    m_callstack.build(context);
    write(m_message, message);
  }
  // With the expression as a text (the pure-call report).
  alert(const wchar_t* expression, const wstring& message, const log::location& place, severity_code severity,
        const debug::context* context)
      : m_location(place), m_severity(severity) {
    m_callstack.build(context);
    write(m_expression, expression);
    write(m_message, message);
  }
  // With the expression as a view (the check channels).
  alert(string_ref_t<wchar_t> expression, const wchar_t* message, const log::location& place,
        severity_code severity, const debug::context* context)
      : m_location(place), m_severity(severity) {
    m_callstack.build(context);
    write(m_expression, expression);
    write(m_message, message);
  }
  // Two texts: the same as the view form.
  alert(const wchar_t* expression, const wchar_t* message, const log::location& place, severity_code severity,
        const debug::context* context)
      : alert(string_ref_t<wchar_t>(expression), message, place, severity, context) {}

  const wstring& expression() const noexcept { return m_expression; }
  const wstring& message() const noexcept { return m_message; }
  const log::location& location() const noexcept { return m_location; }
  const debug::callstack& callstack() const noexcept { return m_callstack; }
  severity_code severity() const noexcept { return m_severity; }

 private:
  wstring m_expression;
  wstring m_message;
  log::location m_location;
  debug::callstack m_callstack;
  severity_code m_severity;
};

class exception : public memory::object {
 public:
  // From a fault's pointers: the system's description of the fault's code
  // (empty for a code it does not know), where it was caught, and the stack
  // of the fault. Null pointers, or pointers without a context, give an empty
  // stack; null pointers an empty message as well.
  exception(const exceptions::exception_pointers* pointers, const log::location& place);
  // The description given, where it was caught, and the stack of a context.
  exception(string_ref_t<wchar_t> message, const log::location& place, const debug::context* context)
      : m_message(message.str<wstring>()), m_location(place) {
    m_callstack.build(context);
  }

  const wstring& message() const noexcept { return m_message; }
  const log::location& location() const noexcept { return m_location; }
  const debug::callstack& callstack() const noexcept { return m_callstack; }
  severity_code severity() const noexcept { return severity_exception; }

 private:
  wstring m_message;
  log::location m_location;
  debug::callstack m_callstack;
};

}  // namespace vexil::log
