// Temporary data folders for the file library's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msfl/msfl.h"

namespace msfl::test {

// A fresh directory, removed with the object. Every change the library makes ends in
// several fsyncs, thousands of them in a run; most tests do not need them to reach a
// disk, so the directory is in memory (/dev/shm) where the system has that. A test of
// what other programs see while a change waits for the disk asks for kDisk.
class TempDir {
 public:
  enum Storage { kMemory, kDisk };
  explicit TempDir(Storage storage = kMemory) {
    if ((storage == kDisk || !Make("/dev/shm")) && !Make(std::filesystem::temp_directory_path().string()))
      throw std::runtime_error("mkdtemp failed");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  bool Make(const std::string& parent) {
    std::string pattern = parent + "/msfl-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    path_ = pattern;
    return true;
  }
  std::string path_;
};

inline std::string SampleDir(const std::string& name) { return std::string(MSFL_TEST_DATA) + "/" + name; }

// Copies a sample folder (read-only in the tree) to `to`.
inline void CopySample(const std::string& name, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(SampleDir(name))) {
    const auto target = std::filesystem::path(to) / entry.path().filename();
    std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline SecurityInfo NewInfo(const std::string& symbol, const std::string& name, char periodicity, int interval) {
  SecurityInfo info{};
  info.size = sizeof info;
  std::memcpy(info.symbol, symbol.data(), std::min(symbol.size(), sizeof info.symbol));
  std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name));
  info.periodicity = periodicity;
  info.interval = std::uint16_t(interval);
  info.createMark = 1;
  info.firstDate = info.lastDate = info.collectionDate = 19010101;
  return info;
}

inline PriceRec Bar(std::int32_t date, std::int32_t time, float close) {
  PriceRec r{};
  r.date = date;
  r.time = time;
  r.open = close - 1;
  r.high = close + 2;
  r.low = close - 2;
  r.close = close;
  r.volume = close * 10;
  return r;
}

inline std::string Text(int code) {
  char buffer[100];
  ResultText(code, buffer, sizeof buffer);
  return buffer;
}

// Every security of a folder, in the library's order.
inline std::vector<SecurityHandle> AllHandles(FolderNumber folder) {
  std::uint32_t count = 0;
  EXPECT_EQ(kOk, CountSecurities(folder, &count));
  if (count == 0) return {};
  SecurityInfo first{};
  first.size = sizeof first;
  EXPECT_EQ(kOk, DescribeFirstSecurity(folder, &first));
  std::vector<SecurityHandle> handles(count);
  std::uint32_t got = 0;
  EXPECT_EQ(kOk, ListSecurities(folder, first.handle, count, handles.data(), &got));
  handles.resize(got);
  return handles;
}

// The library is initialised for each test and shut down after it.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kOk, Initialise(kApiVersion)); }
  void TearDown() override { EXPECT_EQ(kOk, ShutDown()); }

  FolderNumber OpenOk(const std::string& path, int flags = 0) {
    FolderNumber n = 0;
    EXPECT_EQ(kOk, OpenFolder(path.c_str(), &n, flags));
    return n;
  }

  std::vector<SecurityHandle> Handles(FolderNumber folder) { return AllHandles(folder); }

  SecurityInfo Describe(SecurityHandle h) {
    SecurityInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(kOk, DescribeSecurity(h, &info));
    return info;
  }

  SecurityHandle AddOk(FolderNumber folder, const std::string& symbol, char periodicity = 'D', int interval = 0,
                       const std::string& name = "") {
    SecurityInfo info = NewInfo(symbol, name.empty() ? symbol + " name" : name, periodicity, interval);
    EXPECT_EQ(kOk, AddSecurity(folder, &info, 0)) << symbol;
    return info.handle;
  }

  std::vector<PriceRec> ReadAll(SecurityHandle h) {
    EXPECT_EQ(kOk, LockSecurity(h, kLockRead));
    std::uint16_t count = 0;
    CountRecords(h, &count);
    std::vector<PriceRec> records(count);
    const RecordKey from{0, 0};
    EXPECT_EQ(kOk, ReadRecords(h, records.data(), &from, &count, kFromKey));
    records.resize(count);
    EXPECT_EQ(kOk, UnlockSecurity(h));
    return records;
  }

  void WriteAll(SecurityHandle h, const std::vector<PriceRec>& records) {
    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    for (const PriceRec& r : records) ASSERT_EQ(kOk, WriteRecord(h, &r, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(h));
  }
};

}  // namespace msfl::test
