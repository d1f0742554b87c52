#pragma once
// Plain-text records for consoles and plain log files: a header line with
// date, time, host, process and thread, the channel line, the record's own
// lines and an empty line. Texts are copied as they are, without escaping;
// the layer writes no sections.

#include <string>

#include "vexil/log/layer.h"

namespace vexil::log {

class text_layer : public layer {
 public:
  static text_layer& instance();

  // An exception record appended to other kinds of string; the channel's
  // name of the narrow form is read in the ANSI code page, and the record is
  // written to it in the ANSI code page.
  virtual void stringize(std::string& out, const exception& record, const std::string& channel);
  virtual void stringize(std::wstring& out, const exception& record, const std::wstring& channel);

 private:
  void section(wstring& out, section_type kind) override;
  void stringize(wstring& out, const exception& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const alert& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const message& record, string_ref_t<wchar_t> channel) override;
  void stringize(wstring& out, const debug::callstack& stack) override;
  virtual void stringize(wstring& out, const exception& record, const wstring& channel);
};

}  // namespace vexil::log
