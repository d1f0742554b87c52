#pragma once
// The process-wide list of registered folders in which relative names are
// looked up. Entries are kept in order of registration, never twice (exact
// text comparison) and never removed.

#include <deque>

#include "vexil/patterns/guard.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"
#include "vexil/threads/policies.h"

namespace vexil::internals {

class explorer {
 public:
  static explorer* instance();

  // Registers a folder, completed against the folders already registered
  // when it exists under one of them. An empty text is reported and ignored;
  // one that cannot be completed is reported and registered as it is.
  void add(const string_ref_t<wchar_t> folder);
  // True when text is an existing absolute path (left as it is) or exists
  // under a registered folder (then replaced by that full path; the first
  // such folder wins). False leaves text unchanged.
  bool complete(wstring& text);

 protected:
  explorer() = default;
  ~explorer() = default;

 private:
  guard_t<std::deque<wstring, allocator<wstring>>, thread_safe> m_folders;
};

}  // namespace vexil::internals
