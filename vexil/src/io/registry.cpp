/*
 * Keeps a process-wide list of registered folders, guarded by a lock, and resolves names against
 * it. A name that is not an existing absolute path is tried under each folder in registration
 * order. The filesystem entry points forward to the single explorer instance.
 */
#include "vexil/io/registry.h"

#include <algorithm>

#include "vexil/containers/range.h"
#include "vexil/io/filesystem.h"
#include "vexil/io/path.h"
#include "vexil/patterns/singleton.h"
#include "vexil/runtime/check.h"

namespace vexil {

namespace internals {

explorer* explorer::instance() { return &singleton<explorer, cpp_lifetime, thread_unsafe>::instance(); }

void explorer::add(const string_ref_t<wchar_t> path) {
  VEXIL_CHECK(!path.empty(), VEXIL_MESSAGE_INVALID_PARAMETER);
  if (path.empty()) return;
  // The folder is completed first, so a relative folder under one registered earlier is stored by
  // its full path; if completion fails, it is stored as given.
  wstring full(path.data(), path.length());
  // Completion takes the lock itself, so it runs before the lock below.
  const bool completed = complete(full);
  VEXIL_CHECK_TEXT(completed, L"completed", L"Can't complete path.");
  (void)completed;
  guard_t<std::deque<wstring, allocator<wstring>>, thread_safe>::accessor folders(m_folders);
  if (std::find(folders->begin(), folders->end(), full) == folders->end()) folders->push_back(full);
}

bool explorer::complete(wstring& text) {
  const string_ref_t<wchar_t> name(text);
  if (io::path::is_absolute(name) && io::path::exists(name)) return true;
  guard_t<std::deque<wstring, allocator<wstring>>, thread_safe>::accessor folders(m_folders);
  for (auto range = make_range(*folders); !range.empty(); range.pop_front()) {
    const wstring& folder = range.front();
    if (folder.empty()) continue;
    wstring candidate = folder;
    // A separator is added only when the folder lacks one: D:\logs and a.txt give D:\logs\a.txt.
    // The first existing candidate replaces text, and on failure text is left as it was.
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate.push_back(L'\\');
    candidate += text;
    if (io::path::exists(string_ref_t<wchar_t>(candidate))) {
      text.swap(candidate);
      return true;
    }
  }
  return false;
}

}  // namespace internals

void filesystem::register_path(string_ref_t<wchar_t> folder) { internals::explorer::instance()->add(folder); }

bool filesystem::complete(wstring& name) { return internals::explorer::instance()->complete(name); }

}  // namespace vexil
