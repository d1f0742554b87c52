#pragma once
// The console transport: each record goes to the process's standard error in
// UTF-8, whole and followed by a line feed, coloured by severity when the
// output is a terminal (info cyan, warning dark yellow, error red, panic and
// exception bright red) and with the colour reset after each record.

#include "vexil/log/transport.h"
#include "vexil/threads/policies.h"

namespace vexil::log::transports {

class console : public transport {
 public:
  explicit console(log::layer& layer);
  ~console() override;

 private:
  void output(severity_code severity, const wstring& text) override;
};

// The one writer behind every console transport; records of all channels
// are written one after the other.
class console_output {
 public:
  static console_output& instance();

  void write(severity_code severity, const wstring& text);
  // Sends the records to another descriptor (standard error is 2); returns the previous one.
  int redirect(int descriptor) noexcept;

 protected:
  console_output() = default;
  ~console_output() = default;

 private:
  critical_section m_lock;
  int m_descriptor = 2;
};

}  // namespace vexil::log::transports
