// The write side of a history update: 100 daily securities of 1,000 bars each
// get 500 daily candles - their stored last day again and 499 new ones, as the
// broker answers an incremental request, newest first - handed to the history
// table, which writes them through libQuillon.so; beside it the same bars
// written straight through our file library into a copy of the folder: lock,
// read every record, write the 500, flush, unlock.
// Both take turns within each iteration, so that both see the same load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "logic/history_table.h"
#include "logic/library_loader.h"
#include "msfl/msfl.h"
#include "quillon/exports.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSecurities = 100;
constexpr int kStoredBars = 1000;
constexpr int kAnswerBars = 500;  // the first one replaces the stored last bar
constexpr std::int64_t kFirstDay = 631152000;  // 1990-01-01 00:00:00 UTC
constexpr std::int64_t kDay = 86400;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::int64_t TimeOf(int day) { return kFirstDay + day * kDay; }

float PriceOf(int security, int day) { return 100.0f + float((security * 31 + day) % 50); }

PriceRec BarOf(int security, int day) {
  const std::time_t t = TimeOf(day);
  std::tm cal{};
  gmtime_r(&t, &cal);
  PriceRec r{};
  r.date = (cal.tm_year + 1900) * 10000 + (cal.tm_mon + 1) * 100 + cal.tm_mday;
  r.open = r.close = PriceOf(security, day);
  r.high = r.open + 1;
  r.low = r.open - 1;
  r.volume = 1000;
  return r;
}

// A folder of kSecurities daily securities with kStoredBars each, made through the file library.
std::string MakeFolder(const std::string& name) {
  const std::string path = (fs::temp_directory_path() / ("history-bench-" + name + "-" + std::to_string(getpid()))).string();
  fs::remove_all(path);
  msfl::FolderNumber number = 0;
  msfl::OpenFolder(path.c_str(), &number, msfl::kOpenCreate);
  for (int i = 0; i < kSecurities; ++i) {
    SecurityInfo info{};
    info.size = sizeof info;
    const std::string symbol = "S" + std::to_string(i), title = "Security " + std::to_string(i);
    std::memcpy(info.symbol, symbol.data(), symbol.size());
    std::memcpy(info.name, title.data(), title.size());
    info.periodicity = 'D';
    msfl::AddSecurity(number, &info, 0);
    msfl::LockSecurity(info.handle, msfl::kLockWrite);
    for (int d = 0; d < kStoredBars; ++d) {
      const PriceRec r = BarOf(i, d);
      msfl::WriteRecord(info.handle, &r, msfl::kReplaceOrInsert);
    }
    msfl::UnlockSecurity(info.handle);
  }
  msfl::CloseFolder(number);
  return path;
}

// The history table over its own folder, opened through libQuillon.so as the program does.
struct ProgramSide {
  lumero::FolderLibraryLoader loader{LUMERO_LIBRARY_FOLDER "/"};
  IMetaStockPortfolioGroup* group = nullptr;
  lumero::HistoryTable table;
  std::vector<int> nextDay;  // per row

  explicit ProgramSide(const std::string& folder) {
    void* quillon = loader.Load(lumero::kQuillonLibrary);
    auto newGroup = quillon != nullptr ? reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
                                             loader.Symbol(quillon, "NewMetaStockPortfolioGroup"))
                                       : nullptr;
    if (newGroup == nullptr) return;
    group = newGroup();
    group->Open(folder.c_str());
    table.Scan(*group);
    table.SetAllTicked(true);
    table.BuildRequests(false, kAnswerBars);
    nextDay.assign(static_cast<std::size_t>(table.rowCount()), kStoredBars - 1);
  }
  ~ProgramSide() {
    if (group == nullptr) return;
    while (IMetaStockPortfolio* p = group->GetFirst()) group->Remove(p);
    group->Release();
  }

  // The answers of one update, newest first as the broker sends them.
  std::vector<lumero::HistoryBlock> Answers() {
    std::vector<lumero::HistoryBlock> blocks;
    for (int row = 0; row < table.rowCount(); ++row) {
      lumero::HistoryBlock block;
      block.userData = table.Row(row).key;
      block.count = kAnswerBars;
      int& day = nextDay[static_cast<std::size_t>(row)];
      for (int k = kAnswerBars - 1; k >= 0; --k) {
        const PriceRec bar = BarOf(row, day + k);
        Gelvo::CandleRec c{};
        c.open = c.close = bar.open;
        c.high = bar.high;
        c.low = bar.low;
        c.volume = bar.volume;
        c.date = static_cast<std::uint32_t>(TimeOf(day + k));
        block.candles.push_back(c);
      }
      day += kAnswerBars - 1;
      blocks.push_back(std::move(block));
    }
    return blocks;
  }
  void Write(const std::vector<lumero::HistoryBlock>& answers) {
    const lumero::HistoryWriteOptions options;
    for (const lumero::HistoryBlock& block : answers) table.WriteAnswer(*group, block, options);
  }
};

// Every security of an open folder, in the folder's order.
std::vector<msfl::SecurityHandle> Handles(msfl::FolderNumber number) {
  std::uint32_t n = 0;
  msfl::CountSecurities(number, &n);
  SecurityInfo first{};
  first.size = sizeof first;
  msfl::DescribeFirstSecurity(number, &first);
  std::vector<msfl::SecurityHandle> handles(n);
  msfl::ListSecurities(number, first.handle, n, handles.data(), &n);
  handles.resize(n);
  return handles;
}

// The same bars straight through the file library.
struct LibrarySide {
  msfl::FolderNumber number = 0;
  std::vector<msfl::SecurityHandle> handles;
  std::vector<int> nextDay;
  std::vector<PriceRec> buffer = std::vector<PriceRec>(msfl::kMaxRecords);

  explicit LibrarySide(const std::string& folder) {
    msfl::OpenFolder(folder.c_str(), &number, 0);
    handles = Handles(number);
    nextDay.assign(handles.size(), kStoredBars - 1);
  }
  ~LibrarySide() {
    if (number != 0) msfl::CloseFolder(number);
  }

  std::vector<std::vector<PriceRec>> Bars() {
    std::vector<std::vector<PriceRec>> bars(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
      for (int k = 0; k < kAnswerBars; ++k) bars[i].push_back(BarOf(static_cast<int>(i), nextDay[i] + k));
      nextDay[i] += kAnswerBars - 1;
    }
    return bars;
  }
  void Write(const std::vector<std::vector<PriceRec>>& bars) {
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const msfl::SecurityHandle h = handles[i];
      msfl::LockSecurity(h, msfl::kLockWrite);
      std::uint16_t count = 0;
      msfl::CountRecords(h, &count);
      const msfl::RecordKey from{0, 0};
      msfl::ReadRecords(h, buffer.data(), &from, &count, msfl::kFromKey);
      for (const PriceRec& r : bars[i]) msfl::WriteRecord(h, &r, msfl::kReplaceOrInsert);
      msfl::WriteSummary summary{};
      summary.size = sizeof summary;
      msfl::FlushWrites(h, &summary);
      msfl::UnlockSecurity(h);
    }
  }
};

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

void HistoryWrite(benchmark::State& state) {
  const std::string programFolder = MakeFolder("program"), libraryFolder = MakeFolder("library");
  double program = 0, library = 0;
  {
    ProgramSide ours(programFolder);
    LibrarySide baseline(libraryFolder);
    if (ours.group == nullptr || ours.table.rowCount() != kSecurities || baseline.handles.size() != kSecurities) {
      state.SkipWithError("libQuillon.so or the folders are not there");
      return;
    }
    int turn = 0;
    for (auto _ : state) {
      const std::vector<lumero::HistoryBlock> answers = ours.Answers();
      const std::vector<std::vector<PriceRec>> bars = baseline.Bars();
      for (int part = 0; part < 2; ++part) {
        const auto start = Clock::now();
        if ((part + turn) % 2 == 0) {
          ours.Write(answers);
          program += SecondsSince(start);
        } else {
          baseline.Write(bars);
          library += SecondsSince(start);
        }
      }
      ++turn;
    }
  }
  // Both folders must hold every bar, or the figures compare unequal work.
  const std::size_t expected =
      std::size_t(kSecurities) * (kStoredBars + (kAnswerBars - 1) * std::size_t(state.iterations()));
  const std::size_t written = StoredBars(programFolder), direct = StoredBars(libraryFolder);
  if (written != expected || direct != expected)
    state.SkipWithError(("bars stored: " + std::to_string(written) + " and " + std::to_string(direct) + ", expected " +
                         std::to_string(expected))
                            .c_str());
  fs::remove_all(programFolder);
  fs::remove_all(libraryFolder);
  state.counters["program_ms"] = program * 1000 / double(state.iterations());
  state.counters["library_ms"] = library * 1000 / double(state.iterations());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSecurities * kAnswerBars);
}

// Fixed iterations keep the growing securities far below the file format's record limit.
BENCHMARK(HistoryWrite)->Unit(benchmark::kMillisecond)->Iterations(8);

class CounterReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      for (const auto& [name, counter] : run.counters) values[name] = counter.value;
  }
  std::map<std::string, double> values;
};

}  // namespace

int main(int argc, char** argv) {
  msfl::Initialise(msfl::kApiVersion);
  benchmark::Initialize(&argc, argv);
  CounterReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.values["program_ms"], base = reporter.values["library_ms"];
  if (ours > 0 && base > 0) {
    std::printf("\nRatio (1.00 = the same bars written straight through the file library):\n");
    std::printf("%-62s %8.2f  (program_ms / library_ms)\n", "history update 100 x 500 daily: history table + Quillon",
                ours / base);
  }
  msfl::ShutDown();
  benchmark::Shutdown();
  return 0;
}
