#include "vexil/log/location.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vexil/text/conversions.h"

namespace vexil::log {

location::location(const wchar_t* file, const wchar_t* function, int line) noexcept
    : m_file(file), m_function(function), m_line(line) {
  initialize();
}

void location::initialize() noexcept {
  m_process = static_cast<std::uint32_t>(::getpid());
  m_thread = static_cast<std::uint32_t>(::gettid());
}

const wchar_t* internals::wide_literal(const char* text) noexcept {
  if (!text) return nullptr;
  try {
    // Never freed: locations made during exit may still point into it.
    static std::mutex* const lock = new std::mutex;
    static auto* const copies = new std::map<std::string, std::wstring>;
    std::lock_guard guard(*lock);
    auto found = copies->find(text);
    if (found == copies->end()) {
      std::wstring wide;
      utf8_to_wide(wide, string_ref_t<char>(text));
      found = copies->emplace(text, std::move(wide)).first;
    }
    return found->second.c_str();
  } catch (...) {
    // Without memory for the copy the location simply names no text.
    return nullptr;
  }
}

}  // namespace vexil::log
