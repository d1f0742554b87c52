#pragma once
// The text of a GUID, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in upper case,
// built in its own array without the heap.

#include <cstddef>
#include <string>

#include "platform/guid.h"

namespace vexil {

using GUID = lumero::platform::guid;

namespace lit {

class guid_t {
 public:
  explicit guid_t(const GUID& value) noexcept;

  const char* data() const noexcept { return m_text; }
  static constexpr std::size_t length() noexcept { return 38; }
  const GUID& value() const noexcept { return m_value; }

 private:
  char m_text[39];
  GUID m_value;
};

}  // namespace lit

// The text of a new random GUID: 38 symbols with braces, 36 without.
std::string new_guid(bool braces);

}  // namespace vexil
