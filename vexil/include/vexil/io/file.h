#pragma once
// Single files: existence, creation, copy, move, deletion, size, times and
// the version record. Paths have at most 511 symbols; a longer one is
// reported and the operation then finds nothing. Two-path operations take the
// target first. A failed call whose failure is reported goes to the platform
// check channel; opening, deleting and attribute queries fail silently.

#include <cstdint>

#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::io {

class file {
 public:
  // The four 16-bit parts of a file's fixed version, compared in this order.
  struct version_info {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t revision = 0;

    friend auto operator<=>(const version_info&, const version_info&) = default;
  };

  // A file, not a folder.
  static bool exists(string_ref_t<char> p);
  static bool exists(string_ref_t<wchar_t> p);
  // An existing file gives true, an existing folder false; recursive creates
  // the missing folders of the parent text first (an empty parent fails).
  static bool create(string_ref_t<char> p, bool recursive);
  static bool create(string_ref_t<wchar_t> p, bool recursive);
  // Never replaces an existing target.
  static bool copy(string_ref_t<char> target, string_ref_t<char> source);
  static bool copy(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source);
  // Never replaces an existing target; across volumes the file is copied.
  static bool move(string_ref_t<char> target, string_ref_t<char> source);
  static bool move(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source);
  // A missing file gives true; a folder, a read-only file or a path too long to hold give false.
  static bool erase(string_ref_t<char> p);
  static bool erase(string_ref_t<wchar_t> p);
  // Bytes; 0 for a folder, a missing file or a failure.
  static std::uint64_t size(string_ref_t<char> p);
  static std::uint64_t size(string_ref_t<wchar_t> p);
  // Seconds since 1970-01-01 00:00:00 UTC; 0 for a folder, a missing file, a
  // failure or a year before 1900.
  static std::int64_t ctime(string_ref_t<char> p);
  static std::int64_t ctime(string_ref_t<wchar_t> p);
  static std::int64_t atime(string_ref_t<char> p);
  static std::int64_t atime(string_ref_t<wchar_t> p);
  static std::int64_t mtime(string_ref_t<char> p);
  static std::int64_t mtime(string_ref_t<wchar_t> p);
  // The fixed file version; info is written only on success.
  static bool version(const wstring& filename, version_info& info);
};

}  // namespace vexil::io
