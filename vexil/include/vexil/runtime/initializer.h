#pragma once
// The start-up object and the start and stop it drives; see startup.h.

namespace vexil::internals {

class initializer {
 public:
  initializer();
  ~initializer();
  initializer(const initializer&) = delete;
  initializer& operator=(const initializer&) = delete;

  // How many start-up objects of this library are alive.
  static int count() noexcept;
};

void initialize();
void finalize();

}  // namespace vexil::internals
