#include "platform/backtrace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>

namespace lumero::platform {

namespace {

struct walk {
  std::uintptr_t* frames;
  std::size_t capacity;
  std::size_t skip;
  std::size_t count;
};

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* raw) {
  walk* state = static_cast<walk*>(raw);
  const std::uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;
  if (state->skip > 0) {
    --state->skip;
    return _URC_NO_REASON;
  }
  if (state->count == state->capacity) return _URC_END_OF_STACK;
  state->frames[state->count++] = pc;
  return _URC_NO_REASON;
}

std::string demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

void ignore_error(void*, const char*, int) {}

struct line_found {
  frame_symbols* out;
  const char* function = nullptr;  // as the debug information names it, without its scope
  bool found = false;
};

int on_line(void* raw, std::uintptr_t, const char* file, int line, const char* function) {
  line_found* found = static_cast<line_found*>(raw);
  if (!file) return 0;
  found->out->file = file;
  found->out->line = line > 0 ? static_cast<unsigned>(line) : 0;
  if (function) found->function = function;
  found->found = true;
  return 1;  // the innermost (inlined) entry is the one the address is in
}

struct symbol_found {
  const char* name = nullptr;
  std::uintptr_t start = 0;
};

void on_symbol(void* raw, std::uintptr_t, const char* name, std::uintptr_t start, std::uintptr_t) {
  symbol_found* found = static_cast<symbol_found*>(raw);
  found->name = name;
  found->start = name ? start : 0;
}

}  // namespace

std::size_t capture_frames(std::uintptr_t* frames, std::size_t capacity, std::size_t skip) noexcept {
  // One more to skip: this function's own frame.
  walk state{frames, capacity, skip + 1, 0};
  _Unwind_Backtrace(&on_frame, &state);
  return state.count;
}

symbolizer::symbolizer() : m_present(std::getenv("LUMERO_NO_DEBUG_HELP") == nullptr), m_state(nullptr) {
  if (m_present) m_state = backtrace_create_state(nullptr, 1, &ignore_error, nullptr);
}

bool symbolizer::describe(std::uintptr_t address, frame_symbols& out) const {
  if (!m_present) return false;
  Dl_info info{};
  const bool in_module = dladdr(reinterpret_cast<void*>(address), &info) != 0;
  if (in_module) {
    out.image = info.dli_fname ? info.dli_fname : "";
    out.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  // A return address points after its call; the call's own line is one byte before.
  const std::uintptr_t call = address > 0 ? address - 1 : address;
  line_found found{&out};
  if (m_state) {
    auto* state = static_cast<backtrace_state*>(m_state);
    backtrace_pcinfo(state, call, &on_line, &ignore_error, &found);
    // The symbol table names the whole function with its scope; the debug information only by its own name.
    symbol_found symbol{};
    backtrace_syminfo(state, call, &on_symbol, &ignore_error, &symbol);
    if (symbol.name) {
      out.name = demangle(symbol.name);
      out.displacement = address - symbol.start;
    } else if (found.function) {
      out.name = demangle(found.function);
    }
  }
  // dladdr sees only exported names, and names the nearest one before a hidden function.
  if (out.name.empty() && in_module && info.dli_sname && info.dli_saddr) {
    out.name = demangle(info.dli_sname);
    out.displacement = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  }
  return in_module || found.found || !out.name.empty();
}

}  // namespace lumero::platform
