// The pooled memory manager against glibc malloc and the standard pool
// resources: one block allocated and freed at once per size class, a batch of
// blocks spread over several granules freed in random order, and the hot
// path on 1, 2, 4 and 8 threads. Each is measured beside its baselines in
// the same run; the ratios (pooled rate / baseline rate) are printed at the end.
//   vexil_pools_bench [--short]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

#include "vexil/memory/manager.h"
#include "short_run.h"
#include "vexil/memory/pools.h"

namespace {

using vexil::memory::manager;

// The allocators measured, each as allocate/free of a byte count.
struct pooled {
  // Both calls pass the byte count, because manager::deallocate takes the size of the block as
  // well as its address.
  static void* allocate(std::size_t size) { return manager::allocate(size); }
  static void release(void* block, std::size_t size) { manager::deallocate(block, size); }
};
struct heap {
  static void* allocate(std::size_t size) { return std::malloc(size); }
  // free needs no size; the parameter stays, unnamed, so all four allocators can be called the
  // same way by the templates.
  static void release(void* block, std::size_t) { std::free(block); }
};
struct pmr_synchronized {
  static std::pmr::synchronized_pool_resource& resource() {
    // A function-local static, built on its first call, so every benchmark and every thread of
    // this kind uses one shared resource.
    static std::pmr::synchronized_pool_resource instance;
    return instance;
  }
  // The same size and alignment 8 are passed to deallocate, since a memory_resource must be given
  // back what allocate was given.
  static void* allocate(std::size_t size) { return resource().allocate(size, 8); }
  static void release(void* block, std::size_t size) { resource().deallocate(block, size, 8); }
};
struct pmr_unsynchronized {
  static std::pmr::unsynchronized_pool_resource& resource() {
    static std::pmr::unsynchronized_pool_resource instance;
    return instance;
  }
  static void* allocate(std::size_t size) { return resource().allocate(size, 8); }
  static void release(void* block, std::size_t size) { resource().deallocate(block, size, 8); }
};

template <typename A>
void Hot(benchmark::State& state) {
  // The size comes from the Arg set in Register, 8 to 65 bytes.
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = A::allocate(size);
    benchmark::DoNotOptimize(block);
    A::release(block, size);
  }
  // One item per allocate/release pair, so items_per_second, the figure RatioReporter reads,
  // counts pairs per second.
  state.SetItemsProcessed(state.iterations());
}

// 4096 blocks of 24 bytes (four granules of the 24-byte class), freed in a shuffled order.
template <typename A>
void RandomFree(benchmark::State& state) {
  constexpr std::size_t count = 4096, size = 24;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // The fixed seed gives every kind and every run the same freeing order, and the shuffle stays
  // outside the timed loop.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::vector<void*> blocks(count);
  for (auto _ : state) {
    // All 4096 blocks are live together before any is freed, so the allocator must hold the whole
    // batch at once.
    for (std::size_t i = 0; i < count; ++i) blocks[i] = A::allocate(size);
    for (std::size_t i : order) A::release(blocks[i], size);
    benchmark::ClobberMemory();
  }
  // Items count blocks, not iterations: 100 iterations report 409600 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

// Each thread holds 64 blocks of 32 bytes and replaces them one by one.
template <typename A>
void Threads(benchmark::State& state) {
  constexpr std::size_t size = 32;
  void* blocks[64];
  // Each thread fills its own array before timing starts and frees it after the loop, so only the
  // replacements are measured.
  for (void*& block : blocks) block = A::allocate(size);
  std::size_t next = 0;
  for (auto _ : state) {
    A::release(blocks[next], size);
    blocks[next] = A::allocate(size);
    benchmark::DoNotOptimize(blocks[next]);
    // next cycles through 0 to 63, so the block released is always the one allocated 64 turns
    // earlier.
    next = (next + 1) % 64;
  }
  for (void* block : blocks) A::release(block, size);
  state.SetItemsProcessed(state.iterations());
}

// These strings must match the name segments used in Register; RatioReporter finds a run's kind by
// them.
const char* const kinds[] = {"pooled", "malloc", "pmr_sync", "pmr_unsync"};

void Register() {
  for (int size : {8, 16, 24, 32, 40, 48, 56, 64, 65}) {
    benchmark::RegisterBenchmark("hot/pooled", Hot<pooled>)->Arg(size);
    benchmark::RegisterBenchmark("hot/malloc", Hot<heap>)->Arg(size);
    benchmark::RegisterBenchmark("hot/pmr_sync", Hot<pmr_synchronized>)->Arg(size);
    benchmark::RegisterBenchmark("hot/pmr_unsync", Hot<pmr_unsynchronized>)->Arg(size);
  }
  benchmark::RegisterBenchmark("random/pooled", RandomFree<pooled>);
  benchmark::RegisterBenchmark("random/malloc", RandomFree<heap>);
  benchmark::RegisterBenchmark("random/pmr_sync", RandomFree<pmr_synchronized>);
  benchmark::RegisterBenchmark("random/pmr_unsync", RandomFree<pmr_unsynchronized>);
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("threads/pooled", Threads<pooled>)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("threads/malloc", Threads<heap>)->Threads(threads)->UseRealTime();
    // pmr_unsync has no threads runs, so the threads rows print "-" in its column.
    benchmark::RegisterBenchmark("threads/pmr_sync", Threads<pmr_synchronized>)->Threads(threads)->UseRealTime();
  }
}

// Keeps every run's rate, keyed by its name without the kind.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      // Only plain iteration runs that carry items_per_second are kept; aggregate rows are
      // skipped.
      if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
        std::string name = run.benchmark_name();
        for (const char* kind : kinds) {
          const std::string marker = std::string("/") + kind;
          const auto at = name.find(marker);
          // The kind must end the name or be followed by '/': for "hot/malloc/24", at is 3,
          // name[10] is '/', so the key becomes "hot/24".
          if (at != std::string::npos && (at + marker.size() == name.size() || name[at + marker.size()] == '/')) {
            // All kinds of one case land in the same inner map; a later run of the same name
            // overwrites the earlier rate.
            m_rates[name.erase(at, marker.size())][kind] = rate->second.value;
            break;
          }
        }
      }
    }
    // The runs are still passed on, so the usual console table is printed as well.
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%-34s %14s %10s %10s %10s\n", "case", "pooled Mop/s", "/ malloc", "/ pmr_sync", "/ pmr_unsync");
    for (const auto& [name, rates] : m_rates) {
      const double pool = Rate(rates, "pooled");
      // A case with no pooled rate has nothing to divide and is left out.
      if (pool <= 0) continue;
      std::printf("%-34s %14.1f %10s %10s %10s\n", name.c_str(), pool / 1e6, Ratio(pool, rates, "malloc").c_str(),
                  Ratio(pool, rates, "pmr_sync").c_str(), Ratio(pool, rates, "pmr_unsync").c_str());
    }
  }

 private:
  static double Rate(const std::map<std::string, double>& rates, const char* kind) {
    const auto found = rates.find(kind);
    return found == rates.end() ? 0.0 : found->second;
  }
  static std::string Ratio(double pool, const std::map<std::string, double>& rates, const char* kind) {
    const double base = Rate(rates, kind);
    if (base <= 0) return "-";
    char text[32];
    // Above 1 means pooled is faster: 200e6 against 50e6 prints "4.00".
    std::snprintf(text, sizeof text, "%.2f", pool / base);
    return text;
  }

  std::map<std::string, std::map<std::string, double>> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
  // It must come before Initialize so that --short is already replaced by the minimum-time flag
  // when the arguments are parsed.
  bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Whatever its first call does happens here, outside every timed loop.
  vexil::memory::internals::granulator::instance();  // as the framework's start does
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed only after every run is done, when m_rates is complete.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
