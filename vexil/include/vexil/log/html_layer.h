#pragma once
// A log as one web page: the opening section writes the page head with its
// script, the start time, the processor and the head of a three-column table
// (date and time, severity, situation); each record is one row; the closing
// section ends the table and the page. A call stack is a nested table whose
// frames with an existing source file get a button that shows the source
// through the outside script "highlight.js".

#include <atomic>
#include <cstdint>

#include "vexil/log/layer.h"

namespace vexil::log {

class html_layer : public layer {
 public:
  static html_layer& instance();

 private:
  void section(wstring& out, section_type kind) override;
  void stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const debug::callstack& stack) override;

  template <typename Record>
  void write_row(wstring& out, const Record& record, string_ref_t<wchar_t> channel, const wstring* expression);
  void write_frames(wstring& out, const debug::callstack& stack, std::uint64_t c);

  // One per call stack written, so element ids never repeat in a page: frame
  // n of stack c has the id c * 65536 + n. 64 bits never wrap.
  std::atomic<std::uint64_t> m_counter{0};
};

}  // namespace vexil::log
