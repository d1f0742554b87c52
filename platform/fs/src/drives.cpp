/*
 * Turns system paths into host paths. A table of 26 drive-letter folders under one mutex supplies
 * the prefix, backslashes become slashes, and the rest is encoded as UTF-8. Narrow paths are first
 * widened from the ANSI code page, so both forms meet in translate. The internals helpers go the
 * other way, turning UTF-8 host names back into wide or ANSI names.
 */
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "host.h"
#include "platform/code_page.h"

namespace lumero::platform::fs {

namespace {

struct drive_map {
  std::mutex lock;
  std::array<std::string, 26> folders;
};

drive_map& drives() {
  static drive_map* const map = new drive_map;  // never freed: used during exit
  return *map;
}

std::atomic<bool> g_slash_roots{true};

int drive_index(wchar_t letter) noexcept {
  if (letter >= L'A' && letter <= L'Z') return letter - L'A';
  if (letter >= L'a' && letter <= L'z') return letter - L'a';
  return -1;
}

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call only measures the UTF-8 size and the second fills the string; a zero size
  // leaves the result empty.
  const std::size_t size = wide_to_multibyte(CP_UTF8, text.data(), text.size(), nullptr, 0);
  std::string out(size, '\0');
  if (size) wide_to_multibyte(CP_UTF8, text.data(), text.size(), out.data(), out.size());
  return out;
}

bool translate(const std::wstring& path, std::string& out) {
  out.clear();
  if (path.empty()) return internals::fail(ENOENT);
  std::wstring rest = path;
  std::string prefix;
  if (path.size() >= 2 && path[1] == L':') {
    const int index = drive_index(path[0]);
    // A colon after a non-letter, as in "1:x", is rejected as invalid rather than read as a
    // relative name.
    if (index < 0) return internals::fail(EINVAL);
    {
      std::lock_guard guard(drives().lock);
      prefix = drives().folders[static_cast<std::size_t>(index)];
    }
    // An unmapped letter names nothing.
    if (prefix.empty()) return internals::fail(ENOENT);
    // For example, with D mapped to "/srv/d", "D:\a\b" becomes "/srv/d/a/b", "D:a" becomes
    // "/srv/d/a" and "D:" becomes "/srv/d".
    rest = path.substr(2);
    // "C:dir" names dir in the drive's current folder, which is its root here.
    if (!rest.empty() && rest[0] != L'\\' && rest[0] != L'/') prefix += '/';
  } else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    return internals::fail(ENOENT);  // no network here
  }
  for (wchar_t& symbol : rest)
    if (symbol == L'\\') symbol = L'/';
  out = prefix + to_utf8(rest);
  // This is reached when the remainder converts to nothing, as with an empty wide text.
  if (out.empty()) return internals::fail(ENOENT);
  return true;
}

}  // namespace

void map_drive(char letter, const std::string& host_folder) {
  // The cast keeps a negative char from widening to a negative value; any non-letter is dropped
  // silently.
  const int index = drive_index(static_cast<unsigned char>(letter));
  if (index < 0) return;
  // Trailing slashes are trimmed but a lone "/" is kept, so "/srv/d//" is stored as "/srv/d".
  std::string folder = host_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::lock_guard guard(drives().lock);
  drives().folders[static_cast<std::size_t>(index)] = folder;
}

std::uint32_t logical_drives() noexcept {
  std::uint32_t mask = 0;
  {
    std::lock_guard guard(drives().lock);
    for (std::size_t i = 0; i < drives().folders.size(); ++i)
      if (!drives().folders[i].empty()) mask |= 1u << i;
  }
  // Zero drives still returns 0, but with ENODEV as the last error.
  if (!mask) internals::fail(ENODEV);
  return mask;
}

void set_slash_roots(bool enabled) noexcept { g_slash_roots.store(enabled, std::memory_order_relaxed); }
bool slash_roots() noexcept { return g_slash_roots.load(std::memory_order_relaxed); }

bool host_path(const wchar_t* path, std::string& out) {
  return translate(path ? std::wstring(path) : std::wstring(), out);
}

bool host_path(const char* path, std::string& out) {
  std::wstring wide;
  const std::size_t length = path ? std::char_traits<char>::length(path) : 0;
  if (length) {
    // Room is twice the byte count plus one, more than one code point per ANSI byte needs.
    wide.resize(length * 2 + 1);
    const std::size_t size = multibyte_to_wide(CP_ACP, path, length, wide.data(), wide.size());
    // A zero count means the text did not convert. A null or empty path skips this step and
    // translate reports ENOENT.
    if (!size) {
      out.clear();
      return internals::fail(EILSEQ);
    }
    wide.resize(size);
  }
  return translate(wide, out);
}

namespace internals {

std::wstring wide_name(const std::string& host_name) {
  std::wstring wide;
  if (host_name.empty()) return wide;
  // Every code point takes at least one UTF-8 byte, so the byte count plus one is enough; the
  // second resize trims to the real count.
  wide.resize(host_name.size() + 1);
  wide.resize(multibyte_to_wide(CP_UTF8, host_name.data(), host_name.size(), wide.data(), wide.size()));
  return wide;
}

std::string narrow_name(const std::string& host_name) {
  const std::wstring wide = wide_name(host_name);
  std::string narrow;
  if (wide.empty()) return narrow;
  // Up to four bytes per symbol plus one; the resize then trims to what the conversion wrote.
  narrow.resize(wide.size() * 4 + 1);
  narrow.resize(wide_to_multibyte(CP_ACP, wide.data(), wide.size(), narrow.data(), narrow.size()));
  return narrow;
}

}  // namespace internals

}  // namespace lumero::platform::fs
