#pragma once
// Folders in which relative file names are found (see vexil/io/registry.h).

#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil {

class filesystem {
 public:
  static void register_path(string_ref_t<wchar_t> folder);
  // Turns name into the full path of an existing file or folder; false leaves it unchanged.
  static bool complete(wstring& name);
};

}  // namespace vexil
