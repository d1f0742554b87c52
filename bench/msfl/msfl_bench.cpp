// Costs of the file library beside the cost of the bare file operations they need:
//   reading a 65,000-record security   vs  reading its file's bytes
//   a history update, 100 x 500 bars   vs  the same bytes written to the 100 price files
//                                          plainly, with one sync each
//   appending 100 records to securities of 1,000 and of 60,000 records (and their ratio),
//   each in a run of its own (the folder opened, and closed, which writes the days)
//                                      vs  the same bytes written plainly with one sync, and
//                                          one of the folder
// A history update writes as a history run saves an answer: every stored record read,
// then the stored last bar again (the day's candle, changed since it was stored) and 499
// new bars after it. The plain writer makes the change a reader needs and no more: a
// reader must find each price file whole at every moment, so it copies the file's records
// that stay into a new file, adds the encoded records and the count, syncs and renames the
// copy over the file; then it writes the last dates into the index records. Beside it, the
// plain writer that changes the file in place (writes the records, syncs, then writes the
// count), which a reader may find with more records than its count: the ratio to it is the
// price of whole files. The plain writers' price and index files are checked to end equal
// to the library's. Each library figure and its baselines
// are measured in turns within the same iterations. The aim is met only by figures
// measured in full; the program exits non-zero unless it is met.
//   msfl_bench [--short]   (short: one history update and three appends; no aim judged)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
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
#include "short_run.h"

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

// The same day's candle later in the day: it closed higher.
PriceRec RevisedBarOf(int day) {
  PriceRec r = BarOf(day);
  r.high = r.close = r.close + 0.5f;
  r.volume = 2000.0f;
  return r;
}

constexpr int kNewBars = 499;  // after the stored last bar, in a history update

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

  // A run that appends to one security: the folder opened, the records flushed, the folder
  // closed (which writes the days that cover them). False when a call failed.
  bool Append(std::size_t i, int count) {
    bool ok = OpenFolder(path.c_str(), &number, 0) == kOk;
    std::uint32_t n = std::uint32_t(handles.size());
    SecurityInfo first{};
    first.size = sizeof first;
    ok = ok && DescribeFirstSecurity(number, &first) == kOk &&
         ListSecurities(number, first.handle, n, handles.data(), &n) == kOk && n == handles.size();
    const SecurityHandle h = handles[i];
    ok = ok && LockSecurity(h, kLockWrite) == kOk;
    for (int k = 0; k < count; ++k) {
      const PriceRec r = BarOf(days[i]++);
      ok = WriteRecord(h, &r, kReplaceOrInsert) == kOk && ok;
    }
    WriteSummary summary{};
    summary.size = sizeof summary;
    ok = FlushWrites(h, &summary) == kOk && ok;
    ok = UnlockSecurity(h) == kOk && ok;
    ok = CloseFolder(number) == kOk && ok;
    number = 0;
    return ok;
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

// Open the folder, then for each security: lock, read everything, write the last bar revised
// and 499 new bars, flush, unlock; close. False when a call failed.
bool UpdateThroughLibrary(Folder& folder, std::vector<PriceRec>& records) {
  bool ok = true;
  auto call = [&ok](int rc) { ok = ok && rc == kOk; };
  call(OpenFolder(folder.path.c_str(), &folder.number, 0));
  std::uint32_t n = 0;
  call(CountSecurities(folder.number, &n));
  SecurityInfo first{};
  first.size = sizeof first;
  call(DescribeFirstSecurity(folder.number, &first));
  std::vector<SecurityHandle> handles(n);
  call(ListSecurities(folder.number, first.handle, n, handles.data(), &n));
  for (std::size_t i = 0; i < handles.size() && ok; ++i) {
    const SecurityHandle h = handles[i];
    call(LockSecurity(h, kLockWrite));
    std::uint16_t count = 0;
    call(CountRecords(h, &count));
    const RecordKey from{0, 0};
    call(ReadRecords(h, records.data(), &from, &count, kFromKey));
    const PriceRec last = RevisedBarOf(folder.days[i] - 1);
    call(WriteRecord(h, &last, kReplaceOrInsert));
    for (int k = 0; k < kNewBars; ++k) {
      const PriceRec r = BarOf(folder.days[i]++);
      call(WriteRecord(h, &r, kReplaceOrInsert));
    }
    WriteSummary summary{};
    summary.size = sizeof summary;
    call(FlushWrites(h, &summary));
    call(UnlockSecurity(h));
  }
  call(CloseFolder(folder.number));
  folder.number = 0;
  return ok;
}

// The bytes of the next `records` bars of `files` securities from the first-th on (after the
// last bar revised, with `reviseLast`), made before the clock starts: the plain writer only writes.
struct PlainChange {
  std::size_t first;
  std::vector<std::vector<std::uint8_t>> records;  // per price file, to write from ends on
  std::vector<off_t> ends;                          // per price file, where the records that stay end
  std::vector<std::uint8_t> headers;               // per price file, its new header record
  // Per price file, its new last date as MASTER (MBF) and EMASTER (IEEE float) store it.
  std::vector<std::array<std::uint8_t, 4>> masterDates, emasterDates;

  PlainChange(Folder& folder, std::size_t first, std::size_t files, int count, bool reviseLast)
      : first(first), records(files), ends(files), headers(files * kRecordSize, 0), masterDates(files),
        emasterDates(files) {
    for (std::size_t i = 0; i < files; ++i) {
      int& day = folder.days[first + i];
      ends[i] = off_t(day + (reviseLast ? 0 : 1)) * off_t(kRecordSize);
      auto add = [this, i](const PriceRec& r) {
        const float fields[] = {float(ToFileDate(r.date)), r.open, r.high, r.low, r.close, r.volume, r.openInterest};
        for (const float field : fields) {
          records[i].resize(records[i].size() + 4);
          mbf::Store(mbf::FromFloat(field).value_or(0), records[i].data() + records[i].size() - 4);
        }
      };
      if (reviseLast) add(RevisedBarOf(day - 1));
      for (int k = 0; k < count; ++k) add(BarOf(day++));
      const unsigned stored = unsigned(day) + 1;  // the header counts itself
      headers[i * kRecordSize + 2] = std::uint8_t(stored);
      headers[i * kRecordSize + 3] = std::uint8_t(stored >> 8);
      const float last = float(ToFileDate(DateOf(day - 1)));
      mbf::Store(mbf::FromFloat(last).value_or(0), masterDates[i].data());
      std::memcpy(emasterDates[i].data(), &last, 4);
    }
  }

  // The index records' last dates of each security (the 4 bytes that change), in place.
  void WriteDates(const Folder& folder) const {
    const int master = open((folder.path + "/MASTER").c_str(), O_WRONLY);
    const int emaster = open((folder.path + "/EMASTER").c_str(), O_WRONLY);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const off_t number = off_t(first + i + 1);  // F<n>.DAT is MASTER's and EMASTER's n-th record
      benchmark::DoNotOptimize(pwrite(master, masterDates[i].data(), 4, number * 53 + 29));
      benchmark::DoNotOptimize(pwrite(emaster, emasterDates[i].data(), 4, number * 192 + 72));
    }
    close(master);
    close(emaster);
  }

  // Writes a new copy of each price file (its records, the new ones and the count), syncs
  // it and renames it over the file: each price file as the library leaves it; then the
  // folder's sync, and the dates.
  void Replace(const Folder& folder) const {
    const std::string copy = folder.path + "/PLAIN.NEW";
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int from = open(folder.DataFile(first + i).c_str(), O_RDONLY);
      const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      loff_t in = off_t(kRecordSize), out = in;
      benchmark::DoNotOptimize(copy_file_range(from, &in, to, &out, std::size_t(ends[i]) - kRecordSize, 0));
      benchmark::DoNotOptimize(pwrite(to, records[i].data(), records[i].size(), ends[i]));
      benchmark::DoNotOptimize(pwrite(to, headers.data() + i * kRecordSize, kRecordSize, 0));
      fdatasync(to);
      rename(copy.c_str(), folder.DataFile(first + i).c_str());
      close(to);
      close(from);
    }
    const int dir = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
    WriteDates(folder);
  }
  // Appends the records, syncs, then writes the count, in place.
  void Append(const Folder& folder) const {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int fd = open(folder.DataFile(first + i).c_str(), O_WRONLY);
      benchmark::DoNotOptimize(pwrite(fd, records[i].data(), records[i].size(), ends[i]));
      fdatasync(fd);
      benchmark::DoNotOptimize(pwrite(fd, headers.data() + i * kRecordSize, kRecordSize, 0));
      close(fd);
    }
    WriteDates(folder);
  }
};

std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> bytes(fs::file_size(path));
  const int fd = open(path.c_str(), O_RDONLY);
  benchmark::DoNotOptimize(pread(fd, bytes.data(), bytes.size(), 0));
  close(fd);
  return bytes;
}

// Whether the first `files` price files of both folders, and their index files, hold the same bytes.
bool SameFiles(const Folder& a, const Folder& b, std::size_t files) {
  for (std::size_t i = 0; i < files; ++i)
    if (FileBytes(a.DataFile(i)) != FileBytes(b.DataFile(i))) return false;
  for (const char* index : {"/MASTER", "/EMASTER"})
    if (FileBytes(a.path + index) != FileBytes(b.path + index)) return false;
  return true;
}

// One plain writer's turn over a folder: the next `records` bars of `files` price files from
// the first-th on, after the last one revised with `reviseLast`, whole or in place. Its seconds.
double WritePlainly(Folder& folder, bool wholeFiles, std::size_t first, std::size_t files, int records,
                    bool reviseLast) {
  const PlainChange change(folder, first, files, records, reviseLast);
  const auto start = Clock::now();
  wholeFiles ? change.Replace(folder) : change.Append(folder);
  return SecondsSince(start);
}

// The two plain writers, each over a folder of its own.
struct PlainWriters {
  Folder whole, inPlace;
  PlainWriters(const std::string& name, const std::vector<int>& sizes)
      : whole("plain-" + name, sizes), inPlace("in-place-" + name, sizes) {}
  double Write(bool wholeFiles, std::size_t first, std::size_t files, int records, bool reviseLast) {
    return WritePlainly(wholeFiles ? whole : inPlace, wholeFiles, first, files, records, reviseLast);
  }
  // Whether both writers' first `files` price files, and the index files, ended as the library's.
  bool Match(const Folder& library, std::size_t files) const {
    return SameFiles(library, whole, files) && SameFiles(library, inPlace, files);
  }
};

// The three orders of three writers in turn, each order followed by its reverse: every
// writer comes after each of the others as often, so none inherits more of another's
// write-back than the rest.
constexpr int kOrders[6][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}};

// Updates in a round, from the same folders: twice through the orders of the writers, the
// securities kept well under the 65,534-record limit.
constexpr int kUpdatesPerRound = 12;

// The library's work and the plain ones take turns within each iteration (in each of the
// orders above in turn), so that all see the same load on a shared machine; counters give
// each one's time. The three folders pass from writer to writer, each writer taking the
// next one at every iteration, so that none keeps the files the disk happens to place
// worst: each update writes the same bytes, whoever writes it. A turn's time wanders with
// the disk's write-back, so the rounds start over from copies of the same folders, for
// more turns of the same work.
void HistoryUpdate(benchmark::State& state) {
  Folder folders[] = {{"update-a", std::vector<int>(100, 1000)},
                      {"update-b", std::vector<int>(100, 1000)},
                      {"update-c", std::vector<int>(100, 1000)}};
  for (Folder& folder : folders) {
    CloseFolder(folder.number);
    folder.number = 0;
    fs::copy(folder.path, folder.path + "-start", fs::copy_options::recursive);
  }
  const std::vector<int> startDays = folders[0].days;
  std::vector<PriceRec> records(65534);
  double times[3] = {};
  int turn = 0;
  bool written = true, same = true;
  // Each folder had its updates from the three writers in another order.
  auto sameFiles = [&folders] {
    return SameFiles(folders[0], folders[1], 100) && SameFiles(folders[0], folders[2], 100);
  };
  for (auto _ : state) {
    if (turn % kUpdatesPerRound == 0) {
      state.PauseTiming();
      if (turn > 0) same = sameFiles() && same;
      for (Folder& folder : folders) {
        if (turn > 0) {
          fs::remove_all(folder.path);
          fs::copy(folder.path + "-start", folder.path, fs::copy_options::recursive);
          folder.days = startDays;
        }
        folder.Settle();
      }
      state.ResumeTiming();
    }
    for (const int which : kOrders[turn % 6]) {
      Folder& folder = folders[(which + turn) % 3];
      if (which == 0) {
        const auto start = Clock::now();
        written = UpdateThroughLibrary(folder, records) && written;
        times[0] += SecondsSince(start);
      } else {
        times[which] += WritePlainly(folder, which == 1, 0, 100, kNewBars, true);
      }
    }
    ++turn;
  }
  for (const Folder& folder : folders) fs::remove_all(folder.path + "-start");
  if (!written) state.SkipWithError("a call of the library failed");
  if (!sameFiles() || !same) state.SkipWithError("the plain writes did not make the library's files");
  const double n = double(state.iterations());
  state.counters["library_ms"] = times[0] * 1000 / n;
  state.counters["plain_ms"] = times[1] * 1000 / n;
  state.counters["in_place_ms"] = times[2] * 1000 / n;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 500);
}

// Appending 100 records to a security of 1,000 records and to one of 60,000, through the
// library and plainly (whole and in place), in turns.
void Append100(benchmark::State& state) {
  Folder folder("append", {1000, 60000});
  CloseFolder(folder.number);
  folder.number = 0;
  PlainWriters plain("append", {1000, 60000});
  folder.Settle();
  // The library's to each, then the plain writers' whole and in place to each.
  const char* names[] = {"small_ms", "large_ms", "plain_small_ms", "plain_large_ms", "in_place_small_ms",
                         "in_place_large_ms"};
  double times[6] = {};
  int turn = 0;
  bool written = true;
  for (auto _ : state) {
    for (int part = 0; part < 6; ++part) {
      const int which = (part + turn) % 6;
      const std::size_t security = std::size_t(which % 2);
      if (which < 2) {
        const auto start = Clock::now();
        written = folder.Append(security, 100) && written;
        times[which] += SecondsSince(start);
      } else {
        times[which] += plain.Write(which < 4, security, 1, 100, false);
      }
    }
    ++turn;
  }
  if (!written) state.SkipWithError("a call of the library failed");
  if (!plain.Match(folder, 2)) state.SkipWithError("the plain writes did not make the library's files");
  const double n = double(state.iterations());
  for (int i = 0; i < 6; ++i) state.counters[names[i]] = times[i] * 1000 / n;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 200);
}

BENCHMARK(ReadSecurity)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration and its counters to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A run that failed measured nothing.
      if (run.iterations == 0 || run.error_occurred) continue;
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

// The line of the ratio the aim judges; other programs look for it (history_run_bench).
constexpr const char* kHistoryLine = "history update 100 x 500 vs write the same bytes plainly";

double PrintRatio(const RatioReporter& r, const char* what, const std::string& ours, const std::string& base) {
  const double a = r.Value(ours), b = r.Value(base);
  if (a <= 0 || b <= 0) return 0;
  std::printf("%-62s %8.2f  (%s / %s)\n", what, a / b, ours.c_str(), base.c_str());
  return a / b;
}

}  // namespace

int main(int argc, char** argv) {
  Initialise(kApiVersion);
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Fixed iteration counts keep the growing securities under the 65,534-record limit: the
  // updates go in four rounds.
  const int updates = shortRun ? 1 : 4 * kUpdatesPerRound, appends = shortRun ? 3 : 50;
  benchmark::RegisterBenchmark("HistoryUpdate", HistoryUpdate)->Unit(benchmark::kMillisecond)->Iterations(updates);
  benchmark::RegisterBenchmark("Append100", Append100)->Unit(benchmark::kMillisecond)->Iterations(appends);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (1.00 = the cost of the bare file operations):\n");
  PrintRatio(reporter, "read a 65,000-record security vs read its bytes", "ReadSecurity", "PlainRead");
  const std::string update = "HistoryUpdate/iterations:" + std::to_string(updates),
                    append = "Append100/iterations:" + std::to_string(appends);
  const double history = PrintRatio(reporter, kHistoryLine, update + " library_ms", update + " plain_ms");
  PrintRatio(reporter, "append 100 to 1,000 records vs write the same bytes plainly", append + " small_ms",
             append + " plain_small_ms");
  PrintRatio(reporter, "append 100 to 60,000 records vs write the same bytes plainly", append + " large_ms",
             append + " plain_large_ms");
  PrintRatio(reporter, "append 100 to 60,000 records vs to 1,000 records", append + " large_ms",
             append + " small_ms");
  std::printf("\nThe price of whole price files (1.00 = the same bytes written in place, a count behind its records):\n");
  PrintRatio(reporter, "history update 100 x 500, plainly", update + " plain_ms", update + " in_place_ms");
  PrintRatio(reporter, "history update 100 x 500, through the library", update + " library_ms",
             update + " in_place_ms");
  PrintRatio(reporter, "append 100 to 1,000 records, through the library", append + " small_ms",
             append + " in_place_small_ms");
  PrintRatio(reporter, "append 100 to 60,000 records, plainly", append + " plain_large_ms",
             append + " in_place_large_ms");
  PrintRatio(reporter, "append 100 to 60,000 records, through the library", append + " large_ms",
             append + " in_place_large_ms");
  constexpr double kHistoryAim = 1.2;
  std::printf("\naim: history update within %.1fx of the same bytes written plainly, whole, with one sync per file "
              "and one of the folder: %s\n",
              kHistoryAim, bench::Verdict(history > 0, history <= kHistoryAim));
  ShutDown();
  benchmark::Shutdown();
  return bench::ExitStatus(history > 0, history <= kHistoryAim);
}
