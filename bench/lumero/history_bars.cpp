/*
 * Builds the benchmark folders through the msfl file library and writes updates into them. Each
 * security gets kStoredBars daily bars from the fake broker's candles, dated by TimeOf and shaped
 * by BarOf. LibraryWriter opens one folder and takes its handles once. NextBars builds an update
 * per security starting at that security's stored last day, and Write stores it under a write
 * lock. Each call to NextBars moves nextDay_ on by kAnswerBars - 1, so every update's first bar
 * overwrites the last bar of the one before.
 */
#include "history_bars.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "history_candles.h"

namespace history_bench {

namespace {

constexpr std::int64_t kFirstDay = 631152000;  // 1990-01-01 00:00:00 UTC
constexpr std::int64_t kDay = 86400;

void MakeFolder(const std::string& path, int first, int count) {
  msfl::FolderNumber number = 0;
  msfl::OpenFolder(path.c_str(), &number, msfl::kOpenCreate);
  for (int i = first; i < first + count; ++i) {
    SecurityInfo info{};
    info.size = sizeof info;
    const std::string symbol = SymbolOf(i), title = "Security " + std::to_string(i);
    std::memcpy(info.symbol, symbol.data(), symbol.size());
    std::memcpy(info.name, title.data(), title.size());
    info.periodicity = 'D';
    msfl::AddSecurity(number, &info, 0);
    msfl::LockSecurity(info.handle, msfl::kLockWrite);
    // Days are written in ascending order with replace-or-insert, one record per day.
    for (int d = 0; d < kStoredBars; ++d) {
      const PriceRec r = BarOf(i, d);
      msfl::WriteRecord(info.handle, &r, msfl::kReplaceOrInsert);
    }
    msfl::UnlockSecurity(info.handle);
  }
  msfl::CloseFolder(number);
}

}  // namespace

// kDay is 64-bit, so day * kDay is computed in 64 bits; day 2 gives 631152000 + 172800 =
// 631324800.
std::int64_t TimeOf(int day) { return kFirstDay + day * kDay; }

PriceRec BarOf(int security, int day) {
  const std::time_t t = TimeOf(day);
  std::tm cal{};
  gmtime_r(&t, &cal);
  // The broker's instrument for security i is kFirstId + i, the same numbering the fake broker
  // answers with.
  const fakes::history_candle c = fakes::history_candle_at(std::uint32_t(kFirstId + security), std::uint32_t(t));
  PriceRec r{};
  // The date is packed as YYYYMMDD, so day 0 gives 19900101.
  r.date = (cal.tm_year + 1900) * 10000 + (cal.tm_mon + 1) * 100 + cal.tm_mday;
  r.open = float(c.open);
  r.high = float(c.high);
  r.low = float(c.low);
  r.close = float(c.close);
  r.volume = float(c.volume);
  return r;
}

std::string SymbolOf(int security) { return "S" + std::to_string(security); }

std::vector<std::string> MakeFolders(const std::string& root, int count, int perFolder) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::vector<std::string> folders;
  // Securities are split into consecutive runs; count 250 with perFolder 100 gives data0 (0-99),
  // data1 (100-199) and data2 (200-249).
  for (int first = 0; first < count; first += perFolder) {
    folders.push_back(root + "/data" + std::to_string(folders.size()));
    MakeFolder(folders.back(), first, std::min(perFolder, count - first));
  }
  return folders;
}

std::vector<msfl::SecurityHandle> Handles(msfl::FolderNumber number) {
  std::uint32_t n = 0;
  msfl::CountSecurities(number, &n);
  SecurityInfo first{};
  first.size = sizeof first;
  // The first security's handle is the starting point for the listing; n is then reset to how many
  // were actually listed.
  msfl::DescribeFirstSecurity(number, &first);
  std::vector<msfl::SecurityHandle> handles(n);
  msfl::ListSecurities(number, first.handle, n, handles.data(), &n);
  handles.resize(n);
  return handles;
}

std::size_t StoredBars(const std::string& folder) {
  msfl::FolderNumber number = 0;
  if (msfl::OpenFolder(folder.c_str(), &number, 0) != msfl::kOk) return 0;
  std::size_t total = 0;
  for (msfl::SecurityHandle h : Handles(number)) {
    std::uint16_t count = 0;
    msfl::LockSecurity(h, msfl::kLockRead);
    msfl::CountRecords(h, &count);
    msfl::UnlockSecurity(h);
    total += count;
  }
  msfl::CloseFolder(number);
  return total;
}

LibraryWriter::LibraryWriter(const std::string& folder) : buffer_(msfl::kMaxRecords) {
  msfl::OpenFolder(folder.c_str(), &number_, 0);
  handles_ = Handles(number_);
  // Starts at day 999, the last stored day, so the first update repeats it as its first bar.
  nextDay_.assign(handles_.size(), kStoredBars - 1);
}

LibraryWriter::~LibraryWriter() {
  if (number_ != 0) msfl::CloseFolder(number_);
}

std::vector<std::vector<PriceRec>> LibraryWriter::NextBars() {
  std::vector<std::vector<PriceRec>> bars(handles_.size());
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    for (int k = 0; k < kAnswerBars; ++k) bars[i].push_back(BarOf(static_cast<int>(i), nextDay_[i] + k));
    // Days 999-1498 come first, then 1498-1997: each update's first day is the previous update's
    // last.
    nextDay_[i] += kAnswerBars - 1;
  }
  return bars;
}

void LibraryWriter::Write(const std::vector<std::vector<PriceRec>>& bars) {
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    const msfl::SecurityHandle h = handles_[i];
    msfl::LockSecurity(h, msfl::kLockWrite);
    std::uint16_t count = 0;
    msfl::CountRecords(h, &count);
    const msfl::RecordKey from{0, 0};
    // Reading every record is part of the cost being measured; the records read are not used
    // afterwards.
    msfl::ReadRecords(h, buffer_.data(), &from, &count, msfl::kFromKey);
    for (const PriceRec& r : bars[i]) msfl::WriteRecord(h, &r, msfl::kReplaceOrInsert);
    msfl::WriteSummary summary{};
    summary.size = sizeof summary;
    msfl::FlushWrites(h, &summary);
    msfl::UnlockSecurity(h);
  }
}

}  // namespace history_bench
