/*
 * Implements the directory operations for narrow and wide paths through one template over platform
 * file-system calls, and each public member forwards to the matching instance. Paths pass through
 * auxpath before they reach the system. A traversal runs a find-first/find-next search over the
 * folder and hands each entry's full path to the routine. When recursive, it also descends into
 * subfolders that are not reparse points. The three times are read only for an existing directory,
 * selecting creation (0), access (1) or modification (2); any other path gives 0.
 */
#include "vexil/io/directory.h"

#include <cstring>
#include <string>

#include "file_traits.h"
#include "vexil/io/path.h"
#include "vexil/runtime/check.h"
#include "vexil/text/strings.h"

namespace vexil::io {

namespace {

using internals::auxpath;
namespace fs = lumero::platform::fs;

template <typename C>
struct directory_traits {
  using text = std::basic_string<C, std::char_traits<C>, allocator<C>>;
  using find_data = fs::find_data<C>;

  static bool is_separator(C symbol) noexcept { return symbol == C('\\') || symbol == C('/'); }

  static bool is_dot_entry(const C* name) noexcept {
    // True only for "." and ".."; names such as "..x" or ".git" are real entries.
    return name[0] == C('.') && (name[1] == C() || (name[1] == C('.') && name[2] == C()));
  }

  // Copies the path and ends it with a backslash unless it already ends in "\" or "/". An empty
  // path gives "\".
  static text with_separator(string_ref_t<C> p) {
    text root;
    if (!p.empty()) root.assign(p.data(), p.length());
    if (root.empty() || !is_separator(root.back())) root.push_back(C('\\'));
    return root;
  }

  static bool exists(string_ref_t<C> p) {
    const auxpath<C> path(p);
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    // A path whose attributes cannot be read counts as missing, and a file at the path gives
    // false.
    return attributes != fs::INVALID_FILE_ATTRIBUTES && (attributes & fs::FILE_ATTRIBUTE_DIRECTORY);
  }

  // Empty means the search over "p\*" finds nothing, or finds only "." and "..". If the first
  // entry is not a dot entry, or a real entry follows a single dot entry, the result is false.
  static bool empty(string_ref_t<C> p) {
    if (p.empty()) return true;  // names nothing, like a missing path
    const text query = with_separator(p) + C('*');
    find_data context;
    std::memset(&context, 0, sizeof context);
    const fs::search_handle search = fs::find_first_file(query.c_str(), context);
    if (!search) return true;
    bool result = false;
    if (is_dot_entry(context.name)) {
      if (!fs::find_next_file(search, context)) {
        result = true;
      } else if (is_dot_entry(context.name)) {
        result = !fs::find_next_file(search, context);
      }
    }
    fs::find_close(search);
    return result;
  }

  static bool create(string_ref_t<C> p, bool recursive) {
    const auxpath<C> path(p);
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    // If something already exists at the path, success depends on whether it is a directory, so a
    // file of that name fails.
    if (attributes != fs::INVALID_FILE_ATTRIBUTES) return attributes & fs::FILE_ATTRIBUTE_DIRECTORY;
    // Ancestors are made from the nearest existing one downward. For example, with only "a"
    // present, "a\b\c" makes "a\b" and then "a\b\c". A path with no parent left fails in recursive
    // mode.
    if (recursive) {
      const string_ref_t<C> parent = io::path::parent(p);
      if (parent.empty() || !create(parent, true)) return false;
    }
    return fs::create_directory(path.c_str());
  }

  static bool erase(string_ref_t<C> p) {
    const auxpath<C> path(p);
    // A path too long to hold names a folder this call cannot reach: not "nothing to remove".
    if (!path.fits()) return false;
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    // A missing path counts as already removed, while a file at the path gives false.
    if (attributes == fs::INVALID_FILE_ATTRIBUTES) return true;
    if (!(attributes & fs::FILE_ATTRIBUTE_DIRECTORY)) return false;
    return fs::remove_directory(path.c_str());
  }

  static std::int64_t time(string_ref_t<C> p, int which) {
    if (!exists(p)) return 0;
    return internals::query_time(auxpath<C>(p), which);
  }

  static void walk(string_ref_t<C> folder, const io::directory::routine_t<C>& routine, bool recursive) {
    const text root = with_separator(folder);
    find_data context;
    std::memset(&context, 0, sizeof context);
    text query = root + C('*');
    const fs::search_handle search = fs::find_first_file(query.c_str(), context);
    if (!search) return;
    const io::directory::routine_t<C> functor = routine;
    do {
      // In a do-while, continue jumps to the condition, so a skipped entry still advances the
      // search.
      if (is_dot_entry(context.name)) continue;
      query = root;
      query += context.name;
      // The view points into query, which is rebuilt for the next entry. A routine that keeps the
      // path must copy it.
      const string_ref_t<C> entry(query);
      // An entry for which io::path::exists is false is neither handed to the routine nor entered.
      if (!io::path::exists(entry)) continue;
      functor(entry);
      // A link to a folder is listed but not entered: it may lead back up the tree.
      const std::uint32_t attributes = fs::get_file_attributes(query.c_str());
      if (recursive && attributes != fs::INVALID_FILE_ATTRIBUTES && (attributes & fs::FILE_ATTRIBUTE_DIRECTORY) &&
          !(attributes & fs::FILE_ATTRIBUTE_REPARSE_POINT))
        walk(string_ref_t<C>(query), routine, recursive);
    } while (fs::find_next_file(search, context));
    // The search handle is closed only after every entry, and all recursion below it, has been
    // handled.
    fs::find_close(search);
  }

  static void traverse(string_ref_t<C> p, const io::directory::routine_t<C>& routine, bool recursive) {
    VEXIL_CHECK(routine, VEXIL_MESSAGE_INVALID_PARAMETER);
    // An unbound routine is reported, and a missing folder returns without calling anything.
    if (!routine || !exists(p)) return;
    walk(p, routine, recursive);
  }
};

}  // namespace

bool directory::exists(string_ref_t<char> p) { return directory_traits<char>::exists(p); }
bool directory::exists(string_ref_t<wchar_t> p) { return directory_traits<wchar_t>::exists(p); }
bool directory::empty(string_ref_t<char> p) { return directory_traits<char>::empty(p); }
bool directory::empty(string_ref_t<wchar_t> p) { return directory_traits<wchar_t>::empty(p); }
bool directory::create(string_ref_t<char> p, bool recursive) { return directory_traits<char>::create(p, recursive); }
bool directory::create(string_ref_t<wchar_t> p, bool recursive) {
  return directory_traits<wchar_t>::create(p, recursive);
}
bool directory::move(string_ref_t<char> target, string_ref_t<char> source) {
  return internals::move(target, source);
}
bool directory::move(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source) {
  return internals::move(target, source);
}
bool directory::erase(string_ref_t<char> p, bool) { return directory_traits<char>::erase(p); }
bool directory::erase(string_ref_t<wchar_t> p, bool) { return directory_traits<wchar_t>::erase(p); }
std::int64_t directory::ctime(string_ref_t<char> p) { return directory_traits<char>::time(p, 0); }
std::int64_t directory::ctime(string_ref_t<wchar_t> p) { return directory_traits<wchar_t>::time(p, 0); }
std::int64_t directory::atime(string_ref_t<char> p) { return directory_traits<char>::time(p, 1); }
std::int64_t directory::atime(string_ref_t<wchar_t> p) { return directory_traits<wchar_t>::time(p, 1); }
std::int64_t directory::mtime(string_ref_t<char> p) { return directory_traits<char>::time(p, 2); }
std::int64_t directory::mtime(string_ref_t<wchar_t> p) { return directory_traits<wchar_t>::time(p, 2); }
void directory::traverse(string_ref_t<char> p, const routine_t<char>& routine, bool recursive) {
  directory_traits<char>::traverse(p, routine, recursive);
}
void directory::traverse(string_ref_t<wchar_t> p, const routine_t<wchar_t>& routine, bool recursive) {
  directory_traits<wchar_t>::traverse(p, routine, recursive);
}

}  // namespace vexil::io
