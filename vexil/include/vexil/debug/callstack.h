#pragma once
// A call stack: one frame per return address of a captured context,
// innermost first, each naming its module, function, source file and line.
// Without the symbol library every stack is empty. Stacks built on several
// threads are serialised on the symbol manager.

#include <cstdint>
#include <vector>

#include "vexil/debug/context.h"
#include "vexil/memory/allocator.h"
#include "vexil/text/strings.h"

namespace vexil::debug {

class callstack {
 public:
  struct frame {
    wstring image;                    // path of the module; empty when unknown
    std::uintptr_t base = 0;          // its load address; 0 when unknown
    wstring name;                     // the function; empty when unknown
    std::uintptr_t address = 0;       // the return address
    std::uintptr_t displacement = 0;  // from the function's start; 0 when unknown
    wstring filename;                 // source file; empty when unknown
    std::uint32_t line = 0;           // 0 when unknown
    std::uint32_t line_displacement = 0;
  };
  using frames_t = std::vector<frame, allocator<frame>>;
  using const_iterator = frames_t::const_iterator;

  callstack() = default;
  explicit callstack(const context* state) {
    if (state) build(*state);
  }

  // Appends the frames of a context; a null context adds nothing.
  void build(const context* state) {
    if (state) build(*state);
  }

  bool empty() const noexcept { return m_frames.empty(); }
  std::size_t size() const noexcept { return m_frames.size(); }
  const frame& operator[](std::size_t index) const { return m_frames[index]; }
  const_iterator begin() const noexcept { return m_frames.begin(); }
  const_iterator end() const noexcept { return m_frames.end(); }

 private:
  void build(const context& state);

  frames_t m_frames;
};

}  // namespace vexil::debug
