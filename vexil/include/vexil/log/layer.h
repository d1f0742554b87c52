#pragma once
// A layer turns log records into text for a transport. Every stringize
// appends to out and never clears it. Layers are process-wide singletons
// shared by every transport that uses them.

#include "vexil/debug/callstack.h"
#include "vexil/log/records.h"
#include "vexil/memory/object.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::log {

class layer : public memory::object {
 public:
  enum section_type {
    section_open = 0,   // starts an output (a file is opened)
    section_close = 1,  // ends it
  };

  virtual ~layer() = default;

  void render(wstring& out, const exception& record, string_ref_t<wchar_t> channel) { stringize(out, record, channel); }
  void render(wstring& out, const alert& record, string_ref_t<wchar_t> channel) { stringize(out, record, channel); }
  void render(wstring& out, const message& record, string_ref_t<wchar_t> channel) { stringize(out, record, channel); }
  void open_section(wstring& out) { section(out, section_open); }
  void close_section(wstring& out) { section(out, section_close); }

 private:
  virtual void section(wstring& out, section_type kind) = 0;
  virtual void stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) = 0;
  virtual void stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) = 0;
  virtual void stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) = 0;
  virtual void stringize(wstring& out, const debug::callstack& stack) = 0;
};

}  // namespace vexil::log
