/*
 * Implements folder searches. first_entry splits the host path at its last '/' into folder and
 * pattern, opens the folder, and returns a heap-allocated search holding the open DIR, the folder
 * prefix and the wide pattern. next_entry reads entries until one matches and fills find_data, and
 * find_close closes the folder and frees the search. Matching runs on wide names converted from
 * the UTF-8 host names.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host.h"

namespace lumero::platform::fs {

// A search is owned by the caller from find_first_file until find_close.
struct search {
  DIR* folder = nullptr;
  std::string path;     // host folder, ending in '/'
  std::wstring pattern;
};

namespace {

// Only ASCII letters are folded; other symbols must match exactly.
wchar_t fold(wchar_t symbol) noexcept { return symbol >= L'A' && symbol <= L'Z' ? symbol - L'A' + L'a' : symbol; }

// '*' matches any run, '?' any one symbol; ASCII letters match either case.
bool matches(const wchar_t* pattern, const wchar_t* name) noexcept {
  // star remembers the last '*' and resume the name position it now covers. For example, with
  // "*.txt" and "a.txt", '.' fails against 'a', so the star takes one more symbol and ".txt" then
  // matches.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || (*pattern && fold(*pattern) == fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  // Trailing stars match nothing, so "a*" matches "a"; any other leftover pattern fails.
  return !*pattern;
}

template <typename C>
void copy_name(C (&out)[260], const std::basic_string<C>& name) noexcept {
  // The name is cut to 259 symbols so the terminator always fits.
  const std::size_t count = name.size() < 259 ? name.size() : 259;
  for (std::size_t i = 0; i < count; ++i) out[i] = name[i];
  out[count] = C();
}

template <typename C>
bool next_entry(search* state, find_data<C>& entry) noexcept {
  try {
    for (;;) {
      // errno is cleared so that a null at the end of the folder can be told apart from a read
      // error.
      errno = 0;
      const dirent* item = ::readdir(state->folder);
      // The end of the folder is reported as ENOENT.
      if (!item) return internals::fail(errno ? errno : ENOENT);
      const std::wstring wide = internals::wide_name(item->d_name);
      if (!matches(state->pattern.c_str(), wide.c_str())) continue;
      const std::string full = state->path + item->d_name;
      struct stat status;
      entry.attributes = 0;
      entry.size = 0;
      // stat follows links. If it fails, the entry keeps no flags, so it becomes NORMAL with size
      // 0.
      if (::stat(full.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) entry.attributes |= FILE_ATTRIBUTE_DIRECTORY;
        if (!(status.st_mode & S_IWUSR)) entry.attributes |= FILE_ATTRIBUTE_READONLY;
        // Folders always report size 0.
        if (!S_ISDIR(status.st_mode)) entry.size = static_cast<std::uint64_t>(status.st_size);
      }
      // The link flag comes from d_type, so a file system that reports DT_UNKNOWN never sets it.
      if (item->d_type == DT_LNK) entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      if (!entry.attributes) entry.attributes = FILE_ATTRIBUTE_NORMAL;
      if constexpr (sizeof(C) == 1)
        copy_name(entry.name, internals::narrow_name(item->d_name));
      else
        copy_name(entry.name, wide);
      return true;
    }
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

template <typename C>
search_handle first_entry(const C* pattern, find_data<C>& entry) noexcept {
  try {
    std::string host;
    if (!host_path(pattern, host)) return nullptr;
    const std::size_t slash = host.rfind('/');
    auto* state = new search;
    state->path = slash == std::string::npos ? std::string("./") : host.substr(0, slash + 1);
    state->pattern = internals::wide_name(slash == std::string::npos ? host : host.substr(slash + 1));
    state->folder = ::opendir(state->path.c_str());
    if (!state->folder || !next_entry(state, entry)) {
      // If opendir failed, errno holds the error; otherwise next_entry already set the last error.
      // It is saved here and set again after cleanup.
      const unsigned long error = state->folder ? last_error() : static_cast<unsigned long>(errno);
      if (state->folder) ::closedir(state->folder);
      delete state;
      set_last_error(error);
      return nullptr;
    }
    return state;
  } catch (...) {
    internals::fail(ENOMEM);
    return nullptr;
  }
}

template <typename C>
bool make_folder(const C* path) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return false;
    // The new folder gets 0777 reduced by umask.
    if (::mkdir(host.c_str(), 0777) != 0) return internals::fail(errno);
    return true;
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

template <typename C>
bool remove_folder(const C* path) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return false;
    if (::rmdir(host.c_str()) != 0) return internals::fail(errno);
    return true;
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

}  // namespace

bool create_directory(const char* path) noexcept { return make_folder(path); }
bool create_directory(const wchar_t* path) noexcept { return make_folder(path); }
bool remove_directory(const char* path) noexcept { return remove_folder(path); }
bool remove_directory(const wchar_t* path) noexcept { return remove_folder(path); }

search_handle find_first_file(const char* pattern, find_data_a& entry) noexcept { return first_entry(pattern, entry); }
search_handle find_first_file(const wchar_t* pattern, find_data_w& entry) noexcept {
  return first_entry(pattern, entry);
}
bool find_next_file(search_handle state, find_data_a& entry) noexcept {
  // A null search fails with EBADF instead of being read.
  return state ? next_entry(state, entry) : internals::fail(EBADF);
}
bool find_next_file(search_handle state, find_data_w& entry) noexcept {
  return state ? next_entry(state, entry) : internals::fail(EBADF);
}
bool find_close(search_handle state) noexcept {
  // A null search is refused; otherwise the folder is closed and the search freed, so the handle
  // must not be used again.
  if (!state) return internals::fail(EBADF);
  ::closedir(state->folder);
  delete state;
  return true;
}

}  // namespace lumero::platform::fs
