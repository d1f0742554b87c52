/*
 * Makes a random GUID with libuuid. The first four bytes are read big-endian into data1, the next
 * two pairs into data2 and data3, and the last eight are copied unchanged into data4.
 */
#include "platform/guid.h"

#include <uuid/uuid.h>

namespace lumero::platform {

guid new_guid() noexcept {
  uuid_t bytes;
  ::uuid_generate_random(bytes);
  guid value{};
  value.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  value.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  value.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) value.data4[i] = bytes[8 + i];
  return value;
}

}  // namespace lumero::platform
