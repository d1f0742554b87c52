#pragma once
// Shared by the file-system stand-in's sources.

#include <string>

#include "platform/file_system.h"
#include "platform/last_error.h"

namespace lumero::platform::fs::internals {

// Sets the last error to the error number and answers false.
inline bool fail(int error) noexcept {
  set_last_error(static_cast<unsigned long>(error));
  return false;
}

// A host name (UTF-8) as a system text of the character type; names that do
// not convert come out with '?' in place of the symbols the code page lacks.
std::string narrow_name(const std::string& host_name);
std::wstring wide_name(const std::string& host_name);

}  // namespace lumero::platform::fs::internals
