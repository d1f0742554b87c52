// Costs of the file library beside the cost of the bare file operations they need:
//   reading a 65,000-record security   vs  reading its file's bytes
//   a history update, 100 x 500 bars   vs  appending those bytes to 100 files with one sync each
//   appending 100 records to securities of 1,000 and of 60,000 records (and their ratio)
//                                      vs  appending 100 records' bytes with one sync
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "msfl/msfl.h"

namespace {

using namespace msfl;
namespace fs = std::filesystem;

constexpr std::size_t kRecordSize = 28;  // a daily record: seven 4-byte fields

std::int32_t DateOf(int day) {  // day 0 = 1950-01-01, 28 days a month
  return (1950 + day / 336) * 10000 + (day / 28 % 12 + 1) * 100 + day % 28 + 1;
}

PriceRec BarOf(int day) {
  PriceRec r{};
  r.date = DateOf(day);
  r.open = r.high = r.low = r.close = 100.0f + float(day % 50);
  r.volume = 1000.0f;
  return r;
}

struct Folder {
  std::string path;
  FolderNumber number = 0;
  std::vector<SecurityHandle> handles;
  std::vector<int> days;  // next day to write, per security

  Folder(const std::string& name, const std::vector<int>& sizes) {
    path = (fs::temp_directory_path() / ("msfl-bench-" + name + "-" + std::to_string(getpid()))).string();
    fs::remove_all(path);
    OpenFolder(path.c_str(), &number, kOpenCreate);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      SecurityInfo info{};
      info.size = sizeof info;
      const std::string symbol = "S" + std::to_string(i), name = "Security " + std::to_string(i);
      std::memcpy(info.symbol, symbol.data(), symbol.size());
      std::memcpy(info.name, name.data(), name.size());
      info.periodicity = 'D';
      AddSecurity(number, &info, 0);
      LockSecurity(info.handle, kLockWrite);
      for (int d = 0; d < sizes[i]; ++d) {
        const PriceRec r = BarOf(d);
        WriteRecord(info.handle, &r, kReplaceOrInsert);
      }
      UnlockSecurity(info.handle);
      handles.push_back(info.handle);
      days.push_back(sizes[i]);
    }
  }
  ~Folder() {
    if (number) CloseFolder(number);
    fs::remove_all(path);
  }
  std::string DataFile(std::size_t i) const { return path + "/F" + std::to_string(i + 1) + ".DAT"; }

  void Append(std::size_t i, int count) {
    const SecurityHandle h = handles[i];
    LockSecurity(h, kLockWrite);
    for (int k = 0; k < count; ++k) {
      const PriceRec r = BarOf(days[i]++);
      WriteRecord(h, &r, kReplaceOrInsert);
    }
    WriteSummary summary{};
    summary.size = sizeof summary;
    FlushWrites(h, &summary);
    UnlockSecurity(h);
  }
};

void ReadSecurity(benchmark::State& state) {
  Folder folder("read", {65000});
  std::vector<PriceRec> records(65000);
  for (auto _ : state) {
    const SecurityHandle h = folder.handles[0];
    LockSecurity(h, kLockRead);
    std::uint16_t count = 0;
    CountRecords(h, &count);
    const RecordKey from{0, 0};
    ReadRecords(h, records.data(), &from, &count, kFromKey);
    UnlockSecurity(h);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 65000);
}

void PlainRead(benchmark::State& state) {
  Folder folder("plain-read", {65000});
  std::vector<char> bytes((65000 + 1) * kRecordSize);
  for (auto _ : state) {
    const int fd = open(folder.DataFile(0).c_str(), O_RDONLY);
    benchmark::DoNotOptimize(pread(fd, bytes.data(), bytes.size(), 0));
    close(fd);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 65000);
}

// Open the folder, then for each security: lock, read everything, write 500 new bars, flush, unlock; close.
void HistoryUpdate(benchmark::State& state) {
  Folder folder("update", std::vector<int>(100, 1000));
  CloseFolder(folder.number);
  std::vector<PriceRec> records(65534);
  for (auto _ : state) {
    OpenFolder(folder.path.c_str(), &folder.number, 0);
    std::uint32_t n = 0;
    CountSecurities(folder.number, &n);
    SecurityInfo first{};
    first.size = sizeof first;
    DescribeFirstSecurity(folder.number, &first);
    std::vector<SecurityHandle> handles(n);
    ListSecurities(folder.number, first.handle, n, handles.data(), &n);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const SecurityHandle h = handles[i];
      LockSecurity(h, kLockWrite);
      std::uint16_t count = 0;
      CountRecords(h, &count);
      const RecordKey from{0, 0};
      ReadRecords(h, records.data(), &from, &count, kFromKey);
      for (int k = 0; k < 500; ++k) {
        const PriceRec r = BarOf(folder.days[i]++);
        WriteRecord(h, &r, kReplaceOrInsert);
      }
      WriteSummary summary{};
      summary.size = sizeof summary;
      FlushWrites(h, &summary);
      UnlockSecurity(h);
    }
    CloseFolder(folder.number);
  }
  folder.number = 0;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 500);
}

void PlainUpdate(benchmark::State& state) {
  Folder folder("plain-update", std::vector<int>(100, 1000));
  const std::vector<char> bytes(500 * kRecordSize, 1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < 100; ++i) {
      const int fd = open(folder.DataFile(i).c_str(), O_WRONLY | O_APPEND);
      benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
      fdatasync(fd);
      close(fd);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 500);
}

void Append100(benchmark::State& state) {
  Folder folder("append-" + std::to_string(state.range(0)), {int(state.range(0))});
  for (auto _ : state) folder.Append(0, 100);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100);
}

void PlainAppend100(benchmark::State& state) {
  Folder folder("plain-append", {1000});
  const std::vector<char> bytes(100 * kRecordSize, 1);
  for (auto _ : state) {
    const int fd = open(folder.DataFile(0).c_str(), O_WRONLY | O_APPEND);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    fdatasync(fd);
    close(fd);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100);
}

// Fixed iteration counts keep the growing securities under the 65,534-record limit.
BENCHMARK(ReadSecurity)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Append100)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(PlainAppend100)->Unit(benchmark::kMillisecond)->Iterations(50);

// Keeps each run's time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.iterations > 0) seconds_[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
  }
  double Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

void PrintRatio(const RatioReporter& r, const char* what, const std::string& ours, const std::string& base) {
  const double a = r.Seconds(ours), b = r.Seconds(base);
  if (a > 0 && b > 0) std::printf("%-58s %8.2f  (%s / %s)\n", what, a / b, ours.c_str(), base.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Initialise(kApiVersion);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (1.00 = the cost of the bare file operations):\n");
  PrintRatio(reporter, "read a 65,000-record security vs read its bytes", "ReadSecurity", "PlainRead");
  PrintRatio(reporter, "history update 100 x 500 vs append and sync the bytes",
             "HistoryUpdate/iterations:3", "PlainUpdate/iterations:3");
  PrintRatio(reporter, "append 100 to 1,000 records vs append and sync the bytes", "Append100/1000/iterations:50",
             "PlainAppend100/iterations:50");
  PrintRatio(reporter, "append 100 to 60,000 records vs append and sync the bytes",
             "Append100/60000/iterations:50", "PlainAppend100/iterations:50");
  PrintRatio(reporter, "append 100 to 60,000 records vs to 1,000 records", "Append100/60000/iterations:50",
             "Append100/1000/iterations:50");
  ShutDown();
  benchmark::Shutdown();
  return 0;
}
