/*
 * Captures the return addresses of the calling thread's stack into a context. Later, if the symbol
 * manager is present, it turns each captured address into a frame that holds the image, function
 * name, file and line as wide text.
 */
#include "vexil/debug/callstack.h"

#include "platform/backtrace.h"
#include "vexil/debug/symbol_manager.h"
#include "vexil/text/conversions.h"

namespace vexil::debug {

namespace {

void capture_here(context* state) {
  if (!state) return;
  // Skips this routine: the innermost frame is its caller.
  state->count = static_cast<std::uint32_t>(lumero::platform::capture_frames(state->frames, context::max_frames, 1));
}

// Widens UTF-8 symbol text into a framework wide string. An empty text gives an empty string
// without calling the converter.
wstring widen(const std::string& text) {
  wstring out;
  if (!text.empty()) utf8_to_wide(out, string_ref_t<char>(text.data(), static_cast<unsigned>(text.size())));
  return out;
}

}  // namespace

context::capture_routine context::capture() noexcept { return &capture_here; }

symbol_manager::guarded& symbol_manager::instance() { return singleton<guarded>::instance(); }

void callstack::build(const context& state) {
  // Read in place, not copied: the record is large and the fault handler's stack is small.
  auto manager = access(symbol_manager::instance());
  // Without a symbol manager, no frame is appended.
  if (!manager->present()) return;
  // A count above max_frames is clamped, so the loop never reads past the context's frame array.
  const std::uint32_t count = state.count < context::max_frames ? state.count : context::max_frames;
  // Frames are appended after any the callstack already holds.
  m_frames.reserve(m_frames.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    lumero::platform::frame_symbols symbols;
    manager->describe(state.frames[i], symbols);
    frame next;
    next.image = widen(symbols.image);
    next.base = symbols.base;
    next.name = widen(symbols.name);
    next.address = state.frames[i];
    next.displacement = symbols.displacement;
    next.filename = widen(symbols.file);
    next.line = symbols.line;
    m_frames.push_back(std::move(next));
  }
}

}  // namespace vexil::debug
