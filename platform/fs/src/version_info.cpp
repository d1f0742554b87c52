/*
 * Answers the version-resource calls by reading a file, up to a size limit, and copying the first
 * fixed version record found by its signature bytes. The size query and the data fetch each read
 * the file again, and the value query hands back the caller's buffer for the root block only.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host.h"

namespace lumero::platform::fs {

namespace {

// Larger files are not searched for a version record.
constexpr std::size_t kLargestSearched = 64u << 20;
// ERROR_RESOURCE_TYPE_NOT_FOUND has no error number here; ENODATA says the same.
constexpr int kNoVersion = ENODATA;

bool find_record(const wchar_t* path, VS_FIXEDFILEINFO& record) noexcept {
  try {
    std::string host;
    if (!host_path(path, host)) return false;
    const int file = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return internals::fail(errno);
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(file, buffer, sizeof buffer);
      // An interrupted read is retried; end of file or an error ends the reading.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
      // Reading stops once past the limit, so up to one more buffer (64 KiB) beyond it is
      // searched.
      if (bytes.size() > kLargestSearched) break;
    }
    ::close(file);
    const unsigned char signature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    // A signature closer to the end than a whole record is skipped, so the copy never reads past
    // the bytes held.
    for (std::size_t at = 0; at + sizeof record <= bytes.size(); ++at) {
      if (std::memcmp(bytes.data() + at, signature, sizeof signature) == 0) {
        std::memcpy(&record, bytes.data() + at, sizeof record);
        return true;
      }
    }
    return internals::fail(kNoVersion);
  } catch (...) {
    return internals::fail(ENOMEM);
  }
}

}  // namespace

// The size is that of the record alone, or 0 with the last error set.
std::uint32_t get_file_version_info_size(const wchar_t* path, std::uint32_t* handle) noexcept {
  if (handle) *handle = 0;
  VS_FIXEDFILEINFO record;
  return find_record(path, record) ? sizeof record : 0;
}

bool get_file_version_info(const wchar_t* path, std::uint32_t, std::uint32_t size, void* data) noexcept {
  VS_FIXEDFILEINFO record;
  // A buffer smaller than one record fails before the file is read.
  if (!data || size < sizeof record) return internals::fail(EINVAL);
  if (!find_record(path, record)) return false;
  std::memcpy(data, &record, sizeof record);
  return true;
}

bool ver_query_value(const void* data, const wchar_t* block, void** out, std::uint32_t* size) noexcept {
  // Only the root block "\\" is answered, and then with data itself, which must hold the record
  // get_file_version_info copied.
  if (!data || !block || !out || std::wcscmp(block, L"\\") != 0) return internals::fail(kNoVersion);
  *out = const_cast<void*>(data);
  if (size) *size = sizeof(VS_FIXEDFILEINFO);
  return true;
}

}  // namespace lumero::platform::fs
