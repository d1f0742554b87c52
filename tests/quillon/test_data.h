// Temporary data folders and price bars.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "msfl/records.h"

namespace quillon::test {

// A fresh directory under the temporary folder, removed with the object.
class temp_folder {
 public:
  temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~temp_folder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  // Copies a sample folder of the tree (read-only there) into this folder; returns its path.
  std::string copy_sample(const std::string& name) const {
    const std::string target = *this / name;
    std::filesystem::create_directories(target);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUILLON_SAMPLE_DATA) + "/" + name)) {
      const auto file = std::filesystem::path(target) / entry.path().filename();
      std::filesystem::copy_file(entry.path(), file);
      std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    return target;
  }

  // A copy of a sample folder whose MASTER claims more securities than it
  // holds: the file library opens it for reading and asks for a repair.
  std::string copy_sample_needing_repair(const std::string& name) const {
    const std::string target = copy_sample(name);
    std::fstream master(target + "/MASTER", std::ios::in | std::ios::out | std::ios::binary);
    master.seekp(0);
    master.put(9);
    return target;
  }

 private:
  std::string m_path;
};

// A daily bar (time 0) or an intraday one (time as HHMMSS * 10).
inline PriceRec bar(std::int32_t date, float close, std::int32_t time = 0) {
  PriceRec rec{};
  rec.date = date;
  rec.time = time;
  rec.open = close - 1;
  rec.high = close + 2;
  rec.low = close - 2;
  rec.close = close;
  rec.volume = 1000;
  return rec;
}

inline bool same_bar(const PriceRec& a, const PriceRec& b) {
  return a.date == b.date && a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low &&
         a.close == b.close && a.volume == b.volume;
}

}  // namespace quillon::test
