#pragma once
// The dynamic symbol table of a shared library file, read from the file
// itself: what the library offers to (and asks of) the process that loads it.

#include <string>
#include <vector>

namespace lumero::test {

struct dynamic_symbol {
  std::string name;       // as stored (mangled)
  unsigned char binding;  // STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE, ...
  bool defined;           // false: the library imports it
};

// Empty when the file cannot be read or is not a 64-bit ELF file.
std::vector<dynamic_symbol> dynamic_symbols(const char* path);

// The demangled name, or the name itself when it is not a C++ name.
std::string demangled(const std::string& name);

}  // namespace lumero::test
