#pragma once
// Log outputs. A transport is bound to one layer, which turns a record into
// text; the transport puts every non-empty text out through its own output.

#include "vexil/log/layer.h"
#include "vexil/log/records.h"
#include "vexil/log/severity.h"
#include "vexil/memory/object.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::log {

class transport : public memory::object {
 public:
  explicit transport(log::layer& layer) noexcept : m_layer(&layer) {}
  virtual ~transport() = default;
  transport(const transport&) = delete;
  transport& operator=(const transport&) = delete;

  // Renders the record with the channel's name and outputs the text when there is one.
  void accept(const message& record, string_ref_t<wchar_t> channel) { deliver(record, channel); }
  void accept(const alert& record, string_ref_t<wchar_t> channel) { deliver(record, channel); }
  void accept(const exception& record, string_ref_t<wchar_t> channel) { deliver(record, channel); }

  log::layer& layer() const noexcept { return *m_layer; }

 protected:
  // Puts one finished text out.
  virtual void output(severity_code severity, const wstring& text) = 0;

 private:
  template <typename Record>
  void deliver(const Record& record, string_ref_t<wchar_t> channel) {
    wstring text;
    m_layer->render(text, record, channel);
    if (!text.empty()) output(record.severity(), text);
  }

  log::layer* m_layer;
};

}  // namespace vexil::log
