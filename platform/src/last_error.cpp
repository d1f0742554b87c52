/*
 * Keeps one last-error code per thread, starting at 0, and turns a code into its description from
 * the C library.
 */
#include "platform/last_error.h"

#include <string.h>

namespace lumero::platform {

namespace {
thread_local unsigned long t_last_error = 0;
}

unsigned long last_error() noexcept { return t_last_error; }

void set_last_error(unsigned long code) noexcept { t_last_error = code; }

std::wstring error_text(unsigned long code) {
  // strerrordesc_np gives the untranslated text and no "Unknown error" filler.
  const char* text = code <= 0x7FFFFFFFul ? ::strerrordesc_np(static_cast<int>(code)) : nullptr;
  std::wstring out;
  // Codes too large for int, or unknown to the library, give an empty string.
  if (!text) return out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return out;
}

}  // namespace lumero::platform
