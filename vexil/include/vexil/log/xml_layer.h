#pragma once
// Records as elements of one XML document per output (root vexil_log, no
// declaration): the opening section writes the root, the start time and the
// processor, the closing section the stop time and the root's end. Every
// text from a record or the machine is escaped; numbers are not.

#include "vexil/log/layer.h"

namespace vexil::log {

class xml_layer : public layer {
 public:
  static xml_layer& instance();

 private:
  void section(wstring& out, section_type kind) override;
  void stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const debug::callstack& stack) override;
};

}  // namespace vexil::log
