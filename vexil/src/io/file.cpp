/*
 * Answers questions about single files and changes them on disk: existence, creation, copy, move,
 * erase, size, three timestamps and the version record of an executable. Each public overload,
 * narrow or wide, forwards to one template, so each operation is written once. Paths are copied
 * into a fixed terminated buffer before platform calls, and failed platform calls are sent to the
 * platform check channel.
 */
#include "vexil/io/file.h"

#include "file_traits.h"
#include "vexil/binary_blob.h"
#include "vexil/io/directory.h"
#include "vexil/io/path.h"

namespace vexil::io {

namespace {

using internals::auxpath;
namespace fs = lumero::platform::fs;

template <typename C>
struct file_traits {
  static bool exists(string_ref_t<C> p) {
    const auxpath<C> path(p);
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    return attributes != fs::INVALID_FILE_ATTRIBUTES && !(attributes & fs::FILE_ATTRIBUTE_DIRECTORY);
  }

  // Succeeds when a file stands at the path afterwards. An existing file is left untouched because
  // the attribute check returns before any open, and an existing folder gives false.
  static bool create(string_ref_t<C> p, bool recursive) {
    const auxpath<C> path(p);
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    if (attributes != fs::INVALID_FILE_ATTRIBUTES) return !(attributes & fs::FILE_ATTRIBUTE_DIRECTORY);
    if (recursive) {
      const string_ref_t<C> parent = io::path::parent(p);
      // With recursive set, a path with no parent part, such as a bare name like x.txt, fails
      // instead of being created in the current folder.
      if (parent.empty() || !io::directory::create(parent, true)) return false;
    }
    // The handle is only needed to bring the file into being, so it is closed right away; a failed
    // close is reported but still counts as success.
    const fs::handle file = fs::create_file(path.c_str(), fs::OPEN_ALWAYS);
    if (file == fs::INVALID_HANDLE_VALUE) return false;
    if (!fs::close_handle(file)) VEXIL_PLATFORM_CHECK("::CloseHandle(file)");
    return true;
  }

  static bool copy(string_ref_t<C> target, string_ref_t<C> source) {
    const auxpath<C> auxdst(target), auxsrc(source);
    if (fs::copy_file(auxsrc.c_str(), auxdst.c_str(), true)) return true;
    // Returns true only when the platform check finds no error code set after the failed copy.
    return !VEXIL_PLATFORM_CHECK("CopyFile(auxsrc, auxdst, 1)");
  }

  static bool erase(string_ref_t<C> p) {
    const auxpath<C> path(p);
    // A path too long to hold names a file this call cannot reach: not "nothing to erase".
    if (!path.fits()) return false;
    const std::uint32_t attributes = fs::get_file_attributes(path.c_str());
    // Nothing at the path counts as already erased. A folder is refused so it is never deleted as
    // if it were a file.
    if (attributes == fs::INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & fs::FILE_ATTRIBUTE_DIRECTORY) return false;
    return fs::delete_file(path.c_str());
  }

  // Returns 0 for a missing path, a folder, a file that cannot be opened or a failed size query,
  // so 0 does not tell an empty file from these cases.
  static std::uint64_t size(string_ref_t<C> p) {
    if (!exists(p)) return 0;
    const auxpath<C> path(p);
    const fs::handle file = fs::create_file(path.c_str(), fs::OPEN_EXISTING);
    if (file == fs::INVALID_HANDLE_VALUE) return 0;
    std::uint64_t filesize = 0;
    if (!fs::get_file_size(file, filesize)) {
      VEXIL_PLATFORM_CHECK("::GetFileSizeEx(file, &filesize)");
      filesize = 0;
    }
    if (!fs::close_handle(file)) VEXIL_PLATFORM_CHECK("::CloseHandle(file)");
    return filesize;
  }

  static std::int64_t time(string_ref_t<C> p, int which) {
    if (!exists(p)) return 0;
    return internals::query_time(auxpath<C>(p), which);
  }
};

}  // namespace

bool file::exists(string_ref_t<char> p) { return file_traits<char>::exists(p); }
bool file::exists(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::exists(p); }
bool file::create(string_ref_t<char> p, bool recursive) { return file_traits<char>::create(p, recursive); }
bool file::create(string_ref_t<wchar_t> p, bool recursive) { return file_traits<wchar_t>::create(p, recursive); }
bool file::copy(string_ref_t<char> target, string_ref_t<char> source) {
  return file_traits<char>::copy(target, source);
}
bool file::copy(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source) {
  return file_traits<wchar_t>::copy(target, source);
}
bool file::move(string_ref_t<char> target, string_ref_t<char> source) {
  return internals::move(target, source);
}
bool file::move(string_ref_t<wchar_t> target, string_ref_t<wchar_t> source) {
  return internals::move(target, source);
}
bool file::erase(string_ref_t<char> p) { return file_traits<char>::erase(p); }
bool file::erase(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::erase(p); }
std::uint64_t file::size(string_ref_t<char> p) { return file_traits<char>::size(p); }
std::uint64_t file::size(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::size(p); }
// The index picks the timestamp: 0 is creation, 1 is last access and 2 is last write, so ctime
// here means creation time.
std::int64_t file::ctime(string_ref_t<char> p) { return file_traits<char>::time(p, 0); }
std::int64_t file::ctime(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::time(p, 0); }
std::int64_t file::atime(string_ref_t<char> p) { return file_traits<char>::time(p, 1); }
std::int64_t file::atime(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::time(p, 1); }
std::int64_t file::mtime(string_ref_t<char> p) { return file_traits<char>::time(p, 2); }
std::int64_t file::mtime(string_ref_t<wchar_t> p) { return file_traits<wchar_t>::time(p, 2); }

// Reads the version resource in three steps: its size, then its bytes into a buffer of that size,
// then the fixed record at the root block. A failing step is reported and returns false with info
// unchanged.
bool file::version(const wstring& filename, version_info& info) {
  std::uint32_t handle = 0;
  std::uint32_t length = 0;
  if (!((length = fs::get_file_version_info_size(filename.c_str(), &handle)) > 0)) {
    VEXIL_PLATFORM_CHECK("(length = ::GetFileVersionInfoSizeW(filename, &handle)) > 0");
    return false;
  }
  const binary_blob<allocator<unsigned char>> buffer(length);
  if (!fs::get_file_version_info(filename.c_str(), handle, length, buffer.data())) {
    VEXIL_PLATFORM_CHECK("::GetFileVersionInfoW(filename, handle, length, get_ptr(buffer))");
    return false;
  }
  void* fixed = nullptr;
  std::uint32_t size = 0;
  if (!fs::ver_query_value(buffer.data(), L"\\", &fixed, &size)) {
    VEXIL_PLATFORM_CHECK("::VerQueryValueW(get_ptr(buffer), L\"\\\\\", caster.to, &size)");
    return false;
  }
  const auto* record = static_cast<const fs::VS_FIXEDFILEINFO*>(fixed);
  // Each 32-bit field packs two 16-bit numbers, high half first: a dwFileVersionMS of 0x00020005
  // gives major 2 and minor 5.
  info.major = record->dwFileVersionMS >> 16;
  info.minor = record->dwFileVersionMS & 0xFFFFu;
  info.build = record->dwFileVersionLS >> 16;
  info.revision = record->dwFileVersionLS & 0xFFFFu;
  return true;
}

}  // namespace vexil::io
