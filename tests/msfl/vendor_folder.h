// A folder made as a vendor's may be: its index runs ahead of its bars.
#pragma once

#include <cstring>
#include <string>

#include "mbf.h"
#include "plain_reader.h"
#include "posix_io.h"

namespace msfl::test {

// Moves every index record's last day ten years on (MASTER, EMASTER and XMASTER, as the
// folder spells them), as in a vendor's folder whose index gives days its bars do not reach.
inline void PushLastDaysOn(const std::string& folder) {
  const FolderFiles files = ReadFolderFiles(folder);
  auto patch = [&](const char* name, std::size_t size, std::size_t at, auto move) {
    for (const auto& [file, bytes] : files) {
      if (io::Upper(file) != name) continue;
      std::vector<std::uint8_t> b = bytes;
      for (std::size_t r = size; r + size <= b.size(); r += size) move(b.data() + r + at);
      WriteFile(folder + "/" + file, b);
    }
  };
  patch("MASTER", 53, 29, [](std::uint8_t* p) { mbf::Store(*mbf::FromFloat(mbf::ToFloat(p) + 100000), p); });
  patch("EMASTER", 192, 72, [](std::uint8_t* p) {
    float day;
    std::memcpy(&day, p, 4);
    day += 100000;
    std::memcpy(p, &day, 4);
  });
  patch("XMASTER", 150, 116, [](std::uint8_t* p) {
    std::int32_t day;
    std::memcpy(&day, p, 4);
    day += 100000;
    std::memcpy(p, &day, 4);
  });
}

}  // namespace msfl::test
