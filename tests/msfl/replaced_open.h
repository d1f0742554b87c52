// Replaces the C library's open() and open64() in a test program with the
// program's own OpenFile, which sees every file the library opens. Include it
// in one source of the program, after defining OpenFile.
#pragma once

#include <fcntl.h>

#include <cstdarg>

namespace replaced_open {

// The mode argument exists only when the flags create a file.
inline mode_t ModeOf(int flags, std::va_list args) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return mode_t(va_arg(args, int));
  return 0;
}

}  // namespace replaced_open

// Defined by the program that includes this header.
int OpenFile(const char* path, int flags, mode_t mode);

extern "C" int open(const char* path, int flags, ...) {
  std::va_list args;
  va_start(args, flags);
  const mode_t mode = replaced_open::ModeOf(flags, args);
  va_end(args);
  return OpenFile(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  std::va_list args;
  va_start(args, flags);
  const mode_t mode = replaced_open::ModeOf(flags, args);
  va_end(args);
  return OpenFile(path, flags, mode);
}
