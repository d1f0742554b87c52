#pragma once
// What the file and folder operations share: the fixed path buffer, the move
// and the time query.

#include <cstdint>
#include <ctime>

#include "platform/file_system.h"
#include "platform/system_time.h"
#include "vexil/log/check_channels.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/symbol_traits.h"

namespace vexil::io::internals {

namespace fs = lumero::platform::fs;

// A path copied into a terminated buffer of 512 symbols; a path of 512
// symbols or more is reported and leaves the buffer empty (fits() false).
template <typename C>
class auxpath {
 public:
  static constexpr std::size_t capacity = 512;

  explicit auxpath(string_ref_t<C> p) noexcept : m_fits(p.length() < capacity) {
    m_text[0] = C();
    symbol_traits<C>::copy(m_text, capacity, p.data(), p.length());
  }
  const C* c_str() const noexcept { return m_text; }
  bool fits() const noexcept { return m_fits; }

 private:
  C m_text[capacity];
  bool m_fits;
};

template <typename C>
inline bool is_missing(const auxpath<C>& p) noexcept {
  return fs::get_file_attributes(p.c_str()) == fs::INVALID_FILE_ATTRIBUTES;
}

// Moves or renames a file or folder (a file to another volume by copying);
// an existing target is never replaced. A failure is reported.
template <typename C>
bool move(string_ref_t<C> target, string_ref_t<C> source) {
  const auxpath<C> auxdst(target), auxsrc(source);
  if (fs::move_file_ex(auxsrc.c_str(), auxdst.c_str(), fs::MOVEFILE_COPY_ALLOWED)) return true;
  return !VEXIL_PLATFORM_CHECK("MoveFile(auxsrc, auxdst, 0x00000002)");
}

// Creation (0), last access (1) or last write (2) time in seconds since 1970 UTC; 0 on any failure.
template <typename C>
std::int64_t query_time(const auxpath<C>& p, int which) {
  const fs::handle file = fs::create_file(p.c_str(), fs::OPEN_EXISTING);
  if (file == fs::INVALID_HANDLE_VALUE) return 0;
  lumero::platform::FILETIME filetime{0, 0};
  lumero::platform::FILETIME* filetimes[3] = {nullptr, nullptr, nullptr};
  filetimes[which] = &filetime;
  const bool read = fs::get_file_time(file, filetimes[0], filetimes[1], filetimes[2]);
  if (!read) VEXIL_PLATFORM_CHECK("::GetFileTime(file, filetimes[0], filetimes[1], filetimes[2])");
  if (!fs::close_handle(file)) VEXIL_PLATFORM_CHECK("::CloseHandle(file)");
  if (!read) return 0;
  lumero::platform::SYSTEMTIME systemtime{};
  if (!lumero::platform::FileTimeToSystemTime(&filetime, &systemtime)) {
    VEXIL_PLATFORM_CHECK("::FileTimeToSystemTime(&filetime, &systemtime)");
    return 0;
  }
  if (systemtime.wYear < 1900) return 0;
  std::tm calendar{};
  calendar.tm_sec = systemtime.wSecond;
  calendar.tm_min = systemtime.wMinute;
  calendar.tm_hour = systemtime.wHour;
  calendar.tm_mday = systemtime.wDay;
  calendar.tm_mon = systemtime.wMonth ? systemtime.wMonth - 1 : 0;
  calendar.tm_year = systemtime.wYear - 1900;
  calendar.tm_wday = systemtime.wDayOfWeek;
  calendar.tm_isdst = 0;
  return static_cast<std::int64_t>(::timegm(&calendar));
}

}  // namespace vexil::io::internals
