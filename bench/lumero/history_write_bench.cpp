// The write side of a history update: 100 daily securities of 1,000 bars each
// get 500 daily candles - their stored last day again and 499 new ones, as the
// broker answers an incremental request, newest first - handed to the history
// table, which writes them through libQuillon.so; beside it the same bars
// written straight through our file library into a copy of the folder: lock,
// read every record, write the 500, flush, unlock.
// Both take turns within each iteration, so that both see the same load.
//   history_write_bench [--short]   (short: one turn)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "history_bars.h"
#include "logic/history/history_run.h"
#include "logic/history/history_table.h"
#include "logic/history/history_writer.h"
#include "logic/libraries/library_loader.h"
#include "msfl/msfl.h"
#include "quillon/exports.h"
#include "short_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace history_bench;

constexpr int kSecurities = 100;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A folder of kSecurities daily securities with kStoredBars each.
std::string MakeFolder(const std::string& name) {
  const std::string root = (fs::temp_directory_path() / ("history-bench-" + name + "-" + std::to_string(getpid()))).string();
  return MakeFolders(root, kSecurities, kSecurities).front();
}

// The history table over its own folder, opened through libQuillon.so as the
// program does, and a run that asks for every row.
struct ProgramSide {
  lumero::FolderLibraryLoader loader{LUMERO_LIBRARY_FOLDER "/"};
  IMetaStockPortfolioGroup* group = nullptr;
  lumero::HistoryTable table;
  lumero::HistoryRun run{table, {}, {kSecurities, lumero::kHistoryAnswerTimeoutMs}};
  std::vector<int> nextDay;  // per row

  explicit ProgramSide(const std::string& folder) {
    void* quillon = loader.Load(lumero::kQuillonLibrary);
    auto newGroup = quillon != nullptr ? reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
                                             loader.Symbol(quillon, "NewMetaStockPortfolioGroup"))
                                       : nullptr;
    if (newGroup == nullptr) return;
    group = newGroup();
    group->Open(folder.c_str());
    Ask();
    nextDay.assign(static_cast<std::size_t>(table.rowCount()), kStoredBars - 1);
  }
  // A run of every row, its requests out: the scan reads the bars written so far.
  void Ask() {
    run.Begin(false);
    table.Scan(*group);
    run.Scanned();
    table.SetAllTicked(true);
    run.Request(false, kAnswerBars, {});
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
        c.open = bar.open;
        c.close = bar.close;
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
    for (const lumero::HistoryBlock& block : answers) run.OnAnswer(*group, block, options, {});
  }
};

void HistoryWrite(benchmark::State& state) {
  const std::string programFolder = MakeFolder("program"), libraryFolder = MakeFolder("library");
  double program = 0, library = 0;
  {
    ProgramSide ours(programFolder);
    LibraryWriter baseline(libraryFolder);
    if (ours.group == nullptr || ours.table.rowCount() != kSecurities || baseline.Securities() != kSecurities) {
      state.SkipWithError("libQuillon.so or the folders are not there");
      return;
    }
    int turn = 0;
    for (auto _ : state) {
      state.PauseTiming();
      if (!ours.run.InProgress()) ours.Ask();
      state.ResumeTiming();
      const std::vector<lumero::HistoryBlock> answers = ours.Answers();
      const std::vector<std::vector<PriceRec>> bars = baseline.NextBars();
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
  fs::remove_all(fs::path(programFolder).parent_path());
  fs::remove_all(fs::path(libraryFolder).parent_path());
  state.counters["program_ms"] = program * 1000 / double(state.iterations());
  state.counters["library_ms"] = library * 1000 / double(state.iterations());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSecurities * kAnswerBars);
}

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
  const bool shortRun = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Fixed iterations keep the growing securities far below the file format's record limit.
  benchmark::RegisterBenchmark("HistoryWrite", HistoryWrite)->Unit(benchmark::kMillisecond)->Iterations(shortRun ? 1 : 8);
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
