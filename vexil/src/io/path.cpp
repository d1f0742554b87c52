/*
 * Splits narrow and wide path strings into their parts and asks the disk about them. The splitting
 * functions return views into the caller's string rather than copies, so a result is valid only as
 * long as that string. Besides exists, the disk is read in two places: is_absolute reads the
 * logical drive mask, and directory, filename and extension ask whether the whole path is an
 * existing folder.
 */
#include "vexil/io/path.h"

#include <string>

#include "platform/file_system.h"
#include "vexil/log/check_channels.h"

namespace vexil::io {

namespace {

namespace fs = lumero::platform::fs;

template <typename C>
struct path_traits {
  using view = string_ref_t<C>;

  static bool is_separator(C symbol) noexcept { return symbol == C('\\') || symbol == C('/'); }

  // A to Z and a to z only; bytes of 0x80 and above are no letters.
  static bool is_letter(C symbol) noexcept {
    return (symbol >= C('A') && symbol <= C('Z')) || (symbol >= C('a') && symbol <= C('z'));
  }

  static bool drive_present(C letter, std::uint32_t drives) noexcept {
    // Maps the letter to its bit in the drive mask, counting from a or A: c gives bit 2, so the
    // result is bit 2 of drives.
    const unsigned bit = letter >= C('a') ? static_cast<unsigned>(letter - C('a')) : static_cast<unsigned>(letter - C('A'));
    return (drives >> bit) & 1u;
  }

  // The system's attributes of exactly the view's symbols.
  static std::uint32_t attributes(view p) {
    if (p.empty()) return fs::INVALID_FILE_ATTRIBUTES;
    // A view need not end in a terminator, so its symbols are copied into a string before the
    // platform call.
    const std::basic_string<C> text(p.data(), p.length());
    return fs::get_file_attributes(text.c_str());
  }

  static bool is_folder(view p) {
    const std::uint32_t found = attributes(p);
    return found != fs::INVALID_FILE_ATTRIBUTES && (found & fs::FILE_ATTRIBUTE_DIRECTORY);
  }

  static view part(view p, std::size_t first, std::size_t end) { return view(p.data() + first, end - first); }

  static bool is_absolute(view p) {
    const C* s = p.data();
    const std::size_t n = p.length();
    if (n >= 1 && s[0] == C('/') && fs::slash_roots()) return true;
    if (n < 2) return false;
    if (s[1] == C(':')) {
      if (!is_letter(s[0])) return false;
      // A drive prefix counts only for a drive that exists now: Q:\x is not absolute on a machine
      // without a Q drive.
      std::uint32_t drives = fs::logical_drives();
      if (!drives) {
        VEXIL_PLATFORM_CHECK("drives = ::GetLogicalDrives()");
        return false;
      }
      return drive_present(s[0], drives);
    }
    return s[0] == C('\\') && s[1] == C('\\');
  }

  static bool exists(view p) { return attributes(p) != fs::INVALID_FILE_ATTRIBUTES; }

  static view name(view p) {
    const C* s = p.data();
    std::size_t end = p.length();
    while (end > 0 && is_separator(s[end - 1])) --end;
    if (end == 0) return view();
    std::size_t first = end;
    while (first > 0 && !is_separator(s[first - 1])) --first;
    return part(p, first, end);
  }

  static view root(view p) {
    // Only a drive prefix such as C: is a root here; share paths and slash-rooted paths give an
    // empty view.
    if (p.length() >= 2 && p.data()[1] == C(':') && is_absolute(p)) return part(p, 0, 2);
    return view();
  }

  static view directory(view p) {
    if (p.empty()) return view();
    if (is_folder(p)) return p;
    std::size_t end = p.length();
    while (end > 0 && !is_separator(p.data()[end - 1])) --end;
    return end ? part(p, 0, end) : view();
  }

  static view parent(view p) {
    const C* s = p.data();
    std::size_t at = p.length();
    while (at > 0 && is_separator(s[at - 1])) --at;
    while (at > 0 && !is_separator(s[at - 1])) --at;
    return at ? part(p, 0, at) : view();
  }

  static view filename(view p) {
    if (p.empty() || is_folder(p)) return view();
    const C* s = p.data();
    std::size_t dot = p.length();
    std::size_t first = p.length();
    // Scanning back from the end, the first dot met is the last dot in the name, so x.tar.gz gives
    // x.tar and a name without a dot is returned whole.
    while (first > 0 && !is_separator(s[first - 1])) {
      --first;
      if (s[first] == C('.') && dot == p.length()) dot = first;
    }
    return part(p, first, dot);
  }

  static view extension(view p) {
    if (p.empty() || is_folder(p)) return view();
    const C* s = p.data();
    // Includes the dot: x.tar.gz gives .gz, while d.x\f gives an empty view.
    for (std::size_t at = p.length(); at > 0 && !is_separator(s[at - 1]); --at)
      if (s[at - 1] == C('.')) return part(p, at - 1, p.length());
    return view();
  }
};

}  // namespace

bool path::is_absolute(string_ref_t<char> p) { return path_traits<char>::is_absolute(p); }
bool path::is_absolute(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::is_absolute(p); }
bool path::exists(string_ref_t<char> p) { return path_traits<char>::exists(p); }
bool path::exists(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::exists(p); }
string_ref_t<char> path::name(string_ref_t<char> p) { return path_traits<char>::name(p); }
string_ref_t<wchar_t> path::name(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::name(p); }
string_ref_t<char> path::root(string_ref_t<char> p) { return path_traits<char>::root(p); }
string_ref_t<wchar_t> path::root(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::root(p); }
string_ref_t<char> path::directory(string_ref_t<char> p) { return path_traits<char>::directory(p); }
string_ref_t<wchar_t> path::directory(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::directory(p); }
string_ref_t<char> path::parent(string_ref_t<char> p) { return path_traits<char>::parent(p); }
string_ref_t<wchar_t> path::parent(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::parent(p); }
string_ref_t<char> path::filename(string_ref_t<char> p) { return path_traits<char>::filename(p); }
string_ref_t<wchar_t> path::filename(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::filename(p); }
string_ref_t<char> path::extension(string_ref_t<char> p) { return path_traits<char>::extension(p); }
string_ref_t<wchar_t> path::extension(string_ref_t<wchar_t> p) { return path_traits<wchar_t>::extension(p); }

}  // namespace vexil::io
