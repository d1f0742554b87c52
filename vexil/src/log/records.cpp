/*
 * Builds an exception record from fault pointers: it captures the call stack from the context and,
 * given a signal record, takes the platform fault text as its message.
 */
#include "vexil/log/records.h"

#include "platform/fault_signals.h"
#include "vexil/runtime/exception.h"

namespace vexil::log {

exception::exception(const exceptions::exception_pointers* pointers, const log::location& place)
    : m_location(place) {
  if (!pointers) return;
  m_callstack.build(pointers->context);
  if (!pointers->record) return;
  if (const wchar_t* text = lumero::platform::fault_text(pointers->record->signal, pointers->record->code))
    m_message = text;
}

}  // namespace vexil::log
