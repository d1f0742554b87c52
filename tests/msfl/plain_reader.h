// A folder as a reader sees it that knows the MetaStock format and nothing of this
// library's journal or locks, written from the format notes alone (none of the
// library's own reading code). It trusts each file's own counts, as such readers do,
// and finds what a change cut short must never leave behind: a price file whose
// count differs from the records it holds, an index count beyond its records, or a
// listed security without a readable price file.
#pragma once

#include <dirent.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Makes `path` a folder that holds exactly these files.
inline void PutFiles(const std::string& path, const FolderFiles& files) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  for (const auto& [name, bytes] : files) WriteFile(path + "/" + name, bytes);
}

namespace plain {

inline unsigned U16(const std::uint8_t* b) { return b[0] | (b[1] << 8); }
inline std::int32_t I32(const std::uint8_t* b) {
  return std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                      (std::uint32_t(b[3]) << 24));
}

// Microsoft Binary Format: byte 3 the exponent (0 means 0.0), bit 7 of byte 2 the sign, the
// other 23 bits the mantissa under a hidden leading 1; the value is 1.m x 2^(exponent - 129).
inline double Mbf(const std::uint8_t* b) {
  if (b[3] == 0) return 0;
  const std::uint32_t mantissa = (std::uint32_t(b[2] & 0x7F) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
  const double value = std::ldexp(1.0 + double(mantissa) / 8388608.0, int(b[3]) - 129);
  return (b[2] & 0x80) ? -value : value;
}

inline float Ieee(const std::uint8_t* b) {
  const std::uint32_t bits = std::uint32_t(I32(b));
  return std::bit_cast<float>(bits);
}

// Dates are (year - 1900) * 10000 + month * 100 + day in the index and price files.
inline std::int32_t FromFileDate(double value) { return value == 0 ? 0 : std::int32_t(std::lround(value)) + 19000000; }

}  // namespace plain

// One security as an index file lists it.
struct PlainSecurity {
  std::string listedBy;  // MASTER, EMASTER or XMASTER
  std::string file;      // F<n>.DAT or F<n>.MWD
  std::string symbol;
  std::size_t recordSize = 0;
  std::size_t closeField = 0;  // which 4-byte field of a record is the close
  std::int32_t firstDate = 0;  // YYYYMMDD
  std::int32_t lastDate = 0;
  bool timed = false;          // its bars have a time of day
  bool timesListed = false;    // and the index record gives the first and last bars' times (EMASTER)
  std::int32_t firstTime = 0;  // HHMMSS
  std::int32_t lastTime = 0;
};

// One record of a price file.
struct PlainBar {
  std::int32_t date = 0;  // YYYYMMDD
  float close = 0;
  std::int32_t time = 0;  // HHMMSS, of a security whose bars have one
  bool operator==(const PlainBar&) const = default;
};

namespace plain {

inline std::string Text(const std::uint8_t* b, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), size));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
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
  const std::size_t declared = U16(b.data() + countAt), present = b.size() / recordSize - 1;
  if (declared > present) {
    problems.push_back(name + " counts " + std::to_string(declared) + " securities and holds " +
                       std::to_string(present));
    return present;
  }
  return declared;
}

// Field counts of MASTER: 5 = DHLCV, 6 = DOHLCV, 7 = DOHLCVI (or DTOHLCV intraday), 8 = DTOHLCVI.
inline std::size_t CloseOfCount(unsigned fields, char periodicity) {
  if (fields == 5) return 3;
  if (fields == 8 || (fields == 7 && periodicity == 'I')) return 5;
  return 4;
}

// From a field bitset: date, [time], [open], high, low, close...
inline std::size_t CloseOfBits(unsigned bits) { return 3 + ((bits & 0x80) ? 1 : 0) + ((bits & 0x20) ? 1 : 0); }

// Whether the records have a time of day (the second field).
inline bool TimedCount(unsigned fields, char periodicity) { return fields == 8 || (fields == 7 && periodicity == 'I'); }
inline bool TimedBits(unsigned bits) { return (bits & 0x80) != 0; }

}  // namespace plain

// Every security the index files list, each as one of them gives it (a security in both
// MASTER and EMASTER appears twice).
inline std::vector<PlainSecurity> PlainSecurities(const FolderFiles& files, std::vector<std::string>& problems) {
  using namespace plain;
  std::vector<PlainSecurity> out;
  const std::size_t inMaster = Listed(files, "MASTER", 53, 0, problems);
  for (std::size_t i = 1; i <= inMaster; ++i) {
    const std::uint8_t* r = files.at("MASTER").data() + i * 53;
    out.push_back({"MASTER", "F" + std::to_string(r[0]) + ".DAT", Text(r + 36, 14), r[3],
                   CloseOfCount(r[4], char(r[33])), FromFileDate(Mbf(r + 25)), FromFileDate(Mbf(r + 29)),
                   TimedCount(r[4], char(r[33]))});
  }
  const std::size_t inEmaster = Listed(files, "EMASTER", 192, 0, problems);
  for (std::size_t i = 1; i <= inEmaster; ++i) {
    const std::uint8_t* r = files.at("EMASTER").data() + i * 192;
    out.push_back({"EMASTER", "F" + std::to_string(r[2]) + ".DAT", Text(r + 11, 14), std::size_t(r[6]) * 4,
                   CloseOfBits(r[7]), FromFileDate(Ieee(r + 64)), FromFileDate(Ieee(r + 72)), TimedBits(r[7]),
                   TimedBits(r[7]), std::int32_t(Ieee(r + 68)), std::int32_t(Ieee(r + 76))});
  }
  const std::size_t inXmaster = Listed(files, "XMASTER", 150, 10, problems);
  for (std::size_t i = 1; i <= inXmaster; ++i) {
    const std::uint8_t* r = files.at("XMASTER").data() + i * 150;
    out.push_back({"XMASTER", "F" + std::to_string(U16(r + 65)) + ".MWD", Text(r + 1, 14),
                   std::size_t(std::popcount(r[70])) * 4, CloseOfBits(r[70]), I32(r + 108), I32(r + 116),
                   TimedBits(r[70])});
  }
  return out;
}

// The bars of a security's price file as far as its count goes; problems when that
// count is not the number of records the file holds (with pastCount, only when it is
// more: a reader that reads no record past the count, as one must to read a file
// changed in place), or the file is missing.
inline std::vector<PlainBar> PlainBars(const FolderFiles& files, const PlainSecurity& security,
                                       std::vector<std::string>& problems, bool pastCount = false) {
  const auto it = files.find(security.file);
  if (it == files.end()) {
    problems.push_back(security.listedBy + " lists " + security.file + ", which does not exist");
    return {};
  }
  const std::vector<std::uint8_t>& b = it->second;
  const std::size_t size = security.recordSize;
  if (size < 20 || size > 32 || b.size() < size) {
    problems.push_back(security.file + " has no header for its " + std::to_string(size) + "-byte records");
    return {};
  }
  const unsigned declared = plain::U16(b.data() + 2);
  if (declared == 0 || b.size() < std::size_t(declared) * size || (!pastCount && b.size() != std::size_t(declared) * size)) {
    const std::size_t over = b.size() % size;
    problems.push_back(security.file + " counts " + std::to_string(int(declared) - 1) + " records and holds " +
                       std::to_string(b.size() / size - 1) + (over ? " and " + std::to_string(over) + " bytes" : ""));
    if (declared == 0 || b.size() < std::size_t(declared) * size) return {};
  }
  std::vector<PlainBar> bars(declared - 1);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const std::uint8_t* r = b.data() + (i + 1) * size;
    bars[i] = {plain::FromFileDate(plain::Mbf(r)), float(plain::Mbf(r + 4 * security.closeField)),
               security.timed ? std::int32_t(plain::Mbf(r + 4)) : 0};
  }
  return bars;
}

// What each index file lists, in its order: "<price file> <symbol>" per security.
inline std::map<std::string, std::vector<std::string>> Listings(const FolderFiles& files) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> ignored;
  for (const PlainSecurity& security : PlainSecurities(files, ignored))
    out[security.listedBy].push_back(security.file + " " + security.symbol);
  return out;
}

// Index records whose first or last day is a day on which their price file has no bar
// (among the bars its count covers), keyed "<index file> <price file>"; where the record
// gives the bars' times too, a day and time. Dates of 0, and any dates of a security without
// bars (a new one is listed from 1901-01-01), name no day.
inline std::map<std::string, std::string> DaysNotHeld(const FolderFiles& files) {
  std::map<std::string, std::string> out;
  std::vector<std::string> ignored;
  for (const PlainSecurity& security : PlainSecurities(files, ignored)) {
    const std::vector<PlainBar> bars = PlainBars(files, security, ignored, true);
    const bool timed = security.timed && security.timesListed;
    auto held = [&bars, timed](std::int32_t date, std::int32_t time) {
      for (const PlainBar& bar : bars)
        if (bar.date == date && (!timed || bar.time == time)) return true;
      return false;
    };
    if (bars.empty() || (security.firstDate == 0 && security.lastDate == 0) ||
        (held(security.firstDate, security.firstTime) && held(security.lastDate, security.lastTime)))
      continue;
    auto when = [timed](std::int32_t date, std::int32_t time) {
      return std::to_string(date) + (timed ? " " + std::to_string(time) : "");
    };
    out[security.listedBy + " " + security.file] =
        "names " + when(security.firstDate, security.firstTime) + " to " + when(security.lastDate, security.lastTime) +
        ", its " + std::to_string(bars.size()) + " bars run " + when(bars.front().date, bars.front().time) + " to " +
        when(bars.back().date, bars.back().time);
  }
  return out;
}

// The first and last days each index record gives, keyed "<index file> <price file>".
inline std::map<std::string, std::pair<std::int32_t, std::int32_t>> RecordDates(const FolderFiles& files) {
  std::map<std::string, std::pair<std::int32_t, std::int32_t>> out;
  std::vector<std::string> ignored;
  for (const PlainSecurity& security : PlainSecurities(files, ignored))
    out[security.listedBy + " " + security.file] = {security.firstDate, security.lastDate};
  return out;
}

inline std::vector<std::string> PlainReaderProblems(const FolderFiles& files, bool pastCount = false) {
  std::vector<std::string> problems;
  for (const PlainSecurity& security : PlainSecurities(files, problems)) PlainBars(files, security, problems, pastCount);
  return problems;
}

inline std::vector<std::string> PlainReaderProblems(const std::string& folder) {
  return PlainReaderProblems(ReadFolderFiles(folder));
}

}  // namespace msfl::test
