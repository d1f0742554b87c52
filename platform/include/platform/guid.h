#pragma once
// GUIDs (random, from libuuid).

#include <cstdint>

namespace lumero::platform {

struct guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(guid) == 16);

// A new random GUID; its fields read in order give the usual text form.
guid new_guid() noexcept;

}  // namespace lumero::platform
