#pragma once
// A file's bytes as they are on disk, for tests that check what was written.

#include <fstream>
#include <iterator>
#include <string>

namespace lumero::test {

// The whole file; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace lumero::test
