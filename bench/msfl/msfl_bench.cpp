// Costs of the file library beside the cost of the bare file operations they need:
//   reading a 65,000-record security   vs  reading its file's bytes
//   a history update, 100 x 500 bars   vs  the same bytes written to the 100 price files
//                                          plainly, with one sync each
//   appending 100 records to securities of 1,000 and of 60,000 records (and their ratio)
//                                      vs  the same bytes written plainly with one sync
// The plain writer makes the change a reader needs and no more: a reader must find each
// price file whole at every moment, so it copies the file's records into a new file, adds
// the encoded records and the count, syncs and renames the copy over the file. Beside it,
// the plain writer that changes the file in place (appends the records, syncs, then writes
// the count), which a reader may find with more records than its count: the ratio to it is
// the price of whole files. Both plain writers' price files are checked to end equal to
// the library's. Each library figure and its baselines are measured in turns within the
// same iterations.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_dates.h"
#include "mbf.h"
#include "msfl/msfl.h"
#include "settled_folder.h"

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

  void Settle() const { bench::WaitUntilSettled(path); }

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
  folder.Settle();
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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Open the folder, then for each security: lock, read everything, write 500 new bars, flush, unlock; close.
void UpdateThroughLibrary(Folder& folder, std::vector<PriceRec>& records) {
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
  folder.number = 0;
}

// The bytes of the next `records` bars of each of the first `files` securities, made
// before the clock starts: the plain writer only writes.
struct PlainChange {
  std::vector<std::vector<std::uint8_t>> records;  // per price file, to append
  std::vector<off_t> ends;                          // per price file, where its records end now
  std::vector<std::uint8_t> headers;               // per price file, its new header record

  PlainChange(Folder& folder, std::size_t files, int count)
      : records(files), ends(files), headers(files * kRecordSize, 0) {
    for (std::size_t i = 0; i < files; ++i) {
      ends[i] = off_t(folder.days[i] + 1) * off_t(kRecordSize);
      for (int k = 0; k < count; ++k) {
        const PriceRec r = BarOf(folder.days[i]++);
        const float fields[] = {float(ToFileDate(r.date)), r.open, r.high, r.low, r.close, r.volume, r.openInterest};
        for (const float field : fields) {
          records[i].resize(records[i].size() + 4);
          mbf::Store(mbf::FromFloat(field).value_or(0), records[i].data() + records[i].size() - 4);
        }
      }
      const unsigned stored = unsigned(folder.days[i]) + 1;  // the header counts itself
      headers[i * kRecordSize + 2] = std::uint8_t(stored);
      headers[i * kRecordSize + 3] = std::uint8_t(stored >> 8);
    }
  }

  // Writes a new copy of each price file (its records, the new ones and the count), syncs
  // it and renames it over the file: each price file as the library leaves it.
  void Replace(const Folder& folder) const {
    const std::string copy = folder.path + "/PLAIN.NEW";
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int from = open(folder.DataFile(i).c_str(), O_RDONLY);
      const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      loff_t in = off_t(kRecordSize), out = in;
      benchmark::DoNotOptimize(copy_file_range(from, &in, to, &out, std::size_t(ends[i]) - kRecordSize, 0));
      benchmark::DoNotOptimize(pwrite(to, records[i].data(), records[i].size(), ends[i]));
      benchmark::DoNotOptimize(pwrite(to, headers.data() + i * kRecordSize, kRecordSize, 0));
      fdatasync(to);
      rename(copy.c_str(), folder.DataFile(i).c_str());
      close(to);
      close(from);
    }
  }
  // Appends the records, syncs, then writes the count, in place.
  void Append(const Folder& folder) const {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int fd = open(folder.DataFile(i).c_str(), O_WRONLY);
      benchmark::DoNotOptimize(pwrite(fd, records[i].data(), records[i].size(), ends[i]));
      fdatasync(fd);
      benchmark::DoNotOptimize(pwrite(fd, headers.data() + i * kRecordSize, kRecordSize, 0));
      close(fd);
    }
  }
};

std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> bytes(fs::file_size(path));
  const int fd = open(path.c_str(), O_RDONLY);
  benchmark::DoNotOptimize(pread(fd, bytes.data(), bytes.size(), 0));
  close(fd);
  return bytes;
}

// Whether the first `files` price files of both folders hold the same bytes.
bool SamePriceFiles(const Folder& a, const Folder& b, std::size_t files) {
  for (std::size_t i = 0; i < files; ++i)
    if (FileBytes(a.DataFile(i)) != FileBytes(b.DataFile(i))) return false;
  return true;
}

// The two plain writers, each over a folder of its own.
struct PlainWriters {
  Folder whole, inPlace;
  PlainWriters(const std::string& name, const std::vector<int>& sizes)
      : whole("plain-" + name, sizes), inPlace("in-place-" + name, sizes) {}
  // One writer's turn: the next `records` bars of the first `files` price files. Its seconds.
  double Write(bool wholeFiles, std::size_t files, int records) {
    Folder& plain = wholeFiles ? whole : inPlace;
    const PlainChange change(plain, files, records);
    const auto start = Clock::now();
    wholeFiles ? change.Replace(plain) : change.Append(plain);
    return SecondsSince(start);
  }
  // Whether both writers' first `files` price files ended as the library's.
  bool Match(const Folder& library, std::size_t files) const {
    return SamePriceFiles(library, whole, files) && SamePriceFiles(library, inPlace, files);
  }
};

// The library's work and the plain ones take turns within each iteration (in an order
// that turns too), so that all see the same load on a shared machine; counters give
// each one's time.
void HistoryUpdate(benchmark::State& state) {
  Folder folder("update", std::vector<int>(100, 1000));
  CloseFolder(folder.number);
  folder.number = 0;
  PlainWriters plain("update", std::vector<int>(100, 1000));
  folder.Settle();
  std::vector<PriceRec> records(65534);
  double times[3] = {};
  int turn = 0;
  for (auto _ : state) {
    for (int part = 0; part < 3; ++part) {
      const int which = (part + turn) % 3;
      if (which == 0) {
        const auto start = Clock::now();
        UpdateThroughLibrary(folder, records);
        times[0] += SecondsSince(start);
      } else {
        times[which] += plain.Write(which == 1, 100, 500);
      }
    }
    ++turn;
  }
  if (!plain.Match(folder, 100)) state.SkipWithError("the plain writes did not make the library's files");
  const double n = double(state.iterations());
  state.counters["library_ms"] = times[0] * 1000 / n;
  state.counters["plain_ms"] = times[1] * 1000 / n;
  state.counters["in_place_ms"] = times[2] * 1000 / n;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 500);
}

// Appending 100 records to a security of 1,000 records, to one of 60,000, and plainly, in turns.
void Append100(benchmark::State& state) {
  Folder folder("append", {1000, 60000});
  PlainWriters plain("append", {1000});
  folder.Settle();
  double times[4] = {};
  int turn = 0;
  for (auto _ : state) {
    for (int part = 0; part < 4; ++part) {
      const int which = (part + turn) % 4;
      if (which < 2) {
        const auto start = Clock::now();
        folder.Append(std::size_t(which), 100);
        times[which] += SecondsSince(start);
      } else {
        times[which] += plain.Write(which == 2, 1, 100);
      }
    }
    ++turn;
  }
  if (!plain.Match(folder, 1)) state.SkipWithError("the plain writes did not make the library's files");
  const double n = double(state.iterations());
  state.counters["small_ms"] = times[0] * 1000 / n;
  state.counters["large_ms"] = times[1] * 1000 / n;
  state.counters["plain_ms"] = times[2] * 1000 / n;
  state.counters["in_place_ms"] = times[3] * 1000 / n;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 200);
}

// Fixed iteration counts keep the growing securities under the 65,534-record limit.
BENCHMARK(ReadSecurity)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryUpdate)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(Append100)->Unit(benchmark::kMillisecond)->Iterations(50);

// Keeps each run's time per iteration and its counters to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations == 0) continue;
      values_[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
      for (const auto& [name, counter] : run.counters) values_[run.benchmark_name() + " " + name] = counter.value;
    }
  }
  // A run's seconds per iteration, or "<run> <counter>"; 0 when it did not run.
  double Value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> values_;
};

double PrintRatio(const RatioReporter& r, const char* what, const std::string& ours, const std::string& base) {
  const double a = r.Value(ours), b = r.Value(base);
  if (a <= 0 || b <= 0) return 0;
  std::printf("%-58s %8.2f  (%s / %s)\n", what, a / b, ours.c_str(), base.c_str());
  return a / b;
}

}  // namespace

int main(int argc, char** argv) {
  Initialise(kApiVersion);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (1.00 = the cost of the bare file operations):\n");
  PrintRatio(reporter, "read a 65,000-record security vs read its bytes", "ReadSecurity", "PlainRead");
  const std::string update = "HistoryUpdate/iterations:8", append = "Append100/iterations:50";
  const double history = PrintRatio(reporter, "history update 100 x 500 vs write the same bytes plainly",
                                    update + " library_ms", update + " plain_ms");
  PrintRatio(reporter, "append 100 to 1,000 records vs write the same bytes plainly", append + " small_ms",
             append + " plain_ms");
  PrintRatio(reporter, "append 100 to 60,000 records vs write the same bytes plainly", append + " large_ms",
             append + " plain_ms");
  PrintRatio(reporter, "append 100 to 60,000 records vs to 1,000 records", append + " large_ms",
             append + " small_ms");
  std::printf("\nThe price of whole price files (1.00 = the same bytes written in place, a count behind its records):\n");
  PrintRatio(reporter, "history update 100 x 500, plainly", update + " plain_ms", update + " in_place_ms");
  PrintRatio(reporter, "history update 100 x 500, through the library", update + " library_ms",
             update + " in_place_ms");
  PrintRatio(reporter, "append 100 to 1,000 records, through the library", append + " small_ms",
             append + " in_place_ms");
  constexpr double kHistoryAim = 1.5;
  if (history > 0)
    std::printf("\naim: history update within %.1fx of the same bytes written plainly, whole, with one sync per file: %s\n",
                kHistoryAim, history <= kHistoryAim ? "met" : "NOT met");
  ShutDown();
  benchmark::Shutdown();
  return 0;
}
