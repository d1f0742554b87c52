// A folder as a reader sees it that knows the MetaStock format and nothing of this
// library's journal or locks. It trusts each file's own count, as such readers do,
// so it finds what a change cut short must never leave behind: a count beyond the
// records present, or a listed security without a readable price file.
#pragma once

#include <dirent.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_folder.h"

namespace msfl::test {

using FolderFiles = std::map<std::string, std::vector<std::uint8_t>>;  // file name -> contents

inline FolderFiles ReadFolderFiles(const std::string& path) {
  FolderFiles files;
  DIR* dir = opendir(path.c_str());
  if (!dir) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") files[name] = ReadFile(path + "/" + name);
  }
  closedir(dir);
  return files;
}

namespace plain {

inline unsigned U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

inline void CheckPriceFile(const FolderFiles& files, const std::string& name, std::size_t recordSize,
                           const std::string& listedBy, std::vector<std::string>& problems) {
  const auto it = files.find(name);
  if (it == files.end()) {
    problems.push_back(listedBy + " lists " + name + ", which does not exist");
    return;
  }
  const std::vector<std::uint8_t>& b = it->second;
  if (recordSize < 20 || recordSize > 32 || b.size() < recordSize) {
    problems.push_back(name + " has no header for its " + std::to_string(recordSize) + "-byte records");
    return;
  }
  const unsigned declared = U16(b, 2);
  const std::size_t present = b.size() / recordSize - 1;
  if (declared == 0 || declared - 1 > present)
    problems.push_back(name + " counts " + std::to_string(int(declared) - 1) + " records and holds " +
                       std::to_string(present));
}

// Checks an index file's count against its records and returns how many it lists.
inline std::size_t Listed(const FolderFiles& files, const std::string& name, std::size_t recordSize,
                          std::size_t countAt, std::vector<std::string>& problems) {
  const auto it = files.find(name);
  if (it == files.end()) return 0;
  const std::vector<std::uint8_t>& b = it->second;
  if (b.size() < recordSize) {
    problems.push_back(name + " has no header");
    return 0;
  }
  const std::size_t declared = U16(b, countAt), present = b.size() / recordSize - 1;
  if (declared > present) {
    problems.push_back(name + " counts " + std::to_string(declared) + " securities and holds " +
                       std::to_string(present));
    return present;
  }
  return declared;
}

}  // namespace plain

inline std::vector<std::string> PlainReaderProblems(const FolderFiles& files) {
  using plain::CheckPriceFile;
  using plain::Listed;
  std::vector<std::string> problems;
  const std::size_t inMaster = Listed(files, "MASTER", 53, 0, problems);
  for (std::size_t i = 1; i <= inMaster; ++i) {
    const std::uint8_t* r = files.at("MASTER").data() + i * 53;
    CheckPriceFile(files, "F" + std::to_string(r[0]) + ".DAT", r[3], "MASTER", problems);
  }
  const std::size_t inEmaster = Listed(files, "EMASTER", 192, 0, problems);
  for (std::size_t i = 1; i <= inEmaster; ++i) {
    const std::uint8_t* r = files.at("EMASTER").data() + i * 192;
    CheckPriceFile(files, "F" + std::to_string(r[2]) + ".DAT", std::size_t(r[6]) * 4, "EMASTER", problems);
  }
  const std::size_t inXmaster = Listed(files, "XMASTER", 150, 10, problems);
  for (std::size_t i = 1; i <= inXmaster; ++i) {
    const std::uint8_t* r = files.at("XMASTER").data() + i * 150;
    CheckPriceFile(files, "F" + std::to_string(r[65] | (r[66] << 8)) + ".MWD", std::size_t(std::popcount(r[70])) * 4,
                   "XMASTER", problems);
  }
  return problems;
}

inline std::vector<std::string> PlainReaderProblems(const std::string& folder) {
  return PlainReaderProblems(ReadFolderFiles(folder));
}

}  // namespace msfl::test
