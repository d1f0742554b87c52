#pragma once
// What the layers print beside a record: the local time and the machine's
// name and processor. Read through one replaceable object, so that tests can
// check the layers' output byte for byte.

#include "vexil/system/traits.h"
#include "vexil/text/string_ref.h"

namespace vexil::log {

struct local_time {
  unsigned year, month, day, hour, minute, second;
};

class environment {
 public:
  virtual ~environment() = default;
  virtual local_time now() const;
  virtual string_ref_t<wchar_t> computer_name() const;
  virtual const cpu_traits& cpu() const;

  // The environment in use: the one installed, else the machine's own.
  static const environment& current() noexcept;
  // Installs an environment (null: the machine's own); returns the previous one installed.
  static const environment* install(const environment* replacement) noexcept;
};

}  // namespace vexil::log
