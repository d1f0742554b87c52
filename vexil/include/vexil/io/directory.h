#pragma once
// Folders: existence, emptiness, creation, move, removal, times and a walk
// over the entries. The rules of vexil/io/file.h for path length, reports and
// argument order hold here too.

#include <cstdint>

#include "vexil/lazy/delegate.h"
#include "vexil/text/string_ref.h"

namespace vexil::io {

class directory {
 public:
  // The routine of a walk; the view it gets is valid only during the call.
  template <typename C>
  using routine_t = lazy::delegate_t<void, metatype<const string_ref_t<C>>>;

  static bool exists(string_ref_t<char> p);
  static bool exists(string_ref_t<wchar_t> p);
  // Lists nothing but "." and ".."; a missing path, a file and an unreadable folder count as empty.
  static bool empty(string_ref_t<char> p);
  static bool empty(string_ref_t<wchar_t> p);
  // An existing folder gives true, an existing file false; recursive creates
  // every missing folder on the way (a relative text whose first folder is missing fails).
  static bool create(string_ref_t<char> p, bool recursive);
  static bool create(string_ref_t<wchar_t> p, bool recursive);
  // Never replaces an existing target.
  static bool move(string_ref_t<char> target, string_ref_t<char> source);
  static bool move(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source);
  // Removes an empty folder; a missing path gives true, a file or a path too
  // long to hold false. The flag has no meaning.
  static bool erase(string_ref_t<char> p, bool flag);
  static bool erase(string_ref_t<wchar_t> p, bool flag);
  static std::int64_t ctime(string_ref_t<char> p);
  static std::int64_t ctime(string_ref_t<wchar_t> p);
  static std::int64_t atime(string_ref_t<char> p);
  static std::int64_t atime(string_ref_t<wchar_t> p);
  static std::int64_t mtime(string_ref_t<char> p);
  static std::int64_t mtime(string_ref_t<wchar_t> p);
  // Calls routine with the full path of each entry, each folder before its
  // content when recursive, never with "." or "..". Links to folders are
  // passed to the routine but not entered, so a link back up cannot loop.
  static void traverse(string_ref_t<char> p, const routine_t<char>& routine, bool recursive);
  static void traverse(string_ref_t<wchar_t> p, const routine_t<wchar_t>& routine, bool recursive);
};

}  // namespace vexil::io
