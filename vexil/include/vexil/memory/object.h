#pragma once

namespace vexil::memory {

// The empty root of the framework's classes: no data, no virtual operations.
class object {
 public:
  object() noexcept = default;
  ~object() = default;
};

}  // namespace vexil::memory
