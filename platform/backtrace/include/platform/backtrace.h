#pragma once
// Call stacks of the running thread: capture_frames takes the return
// addresses, symbolizer names them. Without the symbol library (the variable
// LUMERO_NO_DEBUG_HELP set when the symbolizer is made) nothing is captured
// or named, so every stack comes out empty.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumero::platform {

// Up to capacity return addresses of the caller's stack, innermost first,
// skipping `skip` frames above the caller. Safe inside a fault handler.
std::size_t capture_frames(std::uintptr_t* frames, std::size_t capacity, std::size_t skip) noexcept;

struct frame_symbols {
  std::string image;  // path of the module that holds the address
  std::uintptr_t base = 0;
  std::string name;  // demangled function name
  std::uintptr_t displacement = 0;
  std::string file;
  unsigned line = 0;
};

class symbolizer {
 public:
  symbolizer();
  symbolizer(const symbolizer&) = delete;
  symbolizer& operator=(const symbolizer&) = delete;

  // False when there is no symbol library: stacks are then empty.
  bool present() const noexcept { return m_present; }
  // Fills what is known of the address; false when nothing is.
  bool describe(std::uintptr_t address, frame_symbols& out) const;

 private:
  bool m_present;
  void* m_state;
};

}  // namespace lumero::platform
