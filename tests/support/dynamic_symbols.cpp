/*
 * Reads a 64-bit ELF file whole into memory, walks its section headers to collect the entries of
 * each dynamic symbol table, and turns C++ symbol names back into readable form. Offsets and sizes
 * taken from the file are checked against the buffer size before each copy, so a truncated or
 * malformed file gives fewer symbols or none.
 */
#include "dynamic_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace lumero::test {

std::vector<dynamic_symbol> dynamic_symbols(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty buffer, which the size check below turns into an
  // empty result.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<dynamic_symbol> symbols;
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return symbols;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return symbols;
  // Written as size <= size - offset so the sum cannot overflow: with a 100-byte buffer, offset 90
  // and size 20 give 20 <= 10, false.
  const auto fits = [&](std::size_t offset, std::size_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  const auto section = [&](std::size_t index, Elf64_Shdr& s) {
    // Uses the file's own entry size, not sizeof(Elf64_Shdr), to step between section headers.
    const std::size_t at = header.e_shoff + index * header.e_shentsize;
    if (!fits(at, sizeof s)) return false;
    std::memcpy(&s, bytes.data() + at, sizeof s);
    return true;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr table;
    Elf64_Shdr names;
    // A dynamic symbol table's sh_link is the index of the string table that holds its names; a
    // table whose string table cannot be read is skipped.
    if (!section(i, table) || table.sh_type != SHT_DYNSYM || !section(table.sh_link, names)) continue;
    if (!fits(table.sh_offset, table.sh_size) || !fits(names.sh_offset, names.sh_size)) continue;
    // The condition stops before a partial entry at the end of the table.
    for (std::size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      // st_name is an offset into the string table; an offset at or past its end is skipped too.
      if (symbol.st_name == 0 || symbol.st_name >= names.sh_size) continue;  // the null entry
      const char* name = bytes.data() + names.sh_offset + symbol.st_name;
      // strnlen is bounded by the bytes left in the string table, so an unterminated last name
      // stops at the table's end.
      symbols.push_back({std::string(name, ::strnlen(name, names.sh_size - symbol.st_name)),
                         static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info)), symbol.st_shndx != SHN_UNDEF});
    }
  }
  return symbols;
}

std::string demangled(const std::string& name) {
  int status = 0;
  // __cxa_demangle returns malloc'd text, which the unique_ptr frees; on any failure status is
  // nonzero and the name comes back unchanged, e.g. a C symbol.
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace lumero::test
