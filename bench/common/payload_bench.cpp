// The receive path's decoding stages on a history answer as the server sends
// it: a packet whose data is a zlib-compressed group of candles, base64
// encoded on one line. Each stage runs beside its baseline on the same bytes
// (memcpy for base64 decoding, zlib's own uncompress for inflating); the
// ratios are printed at the end.
//   common_payload_bench [--short]

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "TAData.pb.h"
#include "Transport.pb.h"
#include "common/base64.h"
#include "common/compression.h"
#include "short_run.h"

namespace {

// Only written into the packet's cmd field by MakeAnswer; nothing in this file reads it back.
constexpr unsigned kOnlineData = 222;

// Each encoding stage is kept, so every benchmark starts from the bytes its stage consumes: the
// base64 benchmarks read line, and both inflating benchmarks read packed and count group's size as
// their output.
struct Answer {
  std::string group;   // the serialized candles
  std::string packed;  // the group as zlib data
  std::string line;    // the whole packet as one base64 line
};

// A history answer of count five-minute candles with prices of a random walk.
Answer MakeAnswer(int count) {
  // Seeding with the candle count gives each size the same bytes on every run, while the 500 and
  // 5000 answers still differ.
  std::mt19937 random(static_cast<unsigned>(count));
  std::normal_distribution<double> step(0.0, 0.2);
  std::uniform_int_distribution<int> volume(100, 50000);
  pb::TAData::Group group;
  pb::TAData::TA_TA* ta = group.add_ta();
  ta->set_orvane_id(12345);
  ta->set_pitch(5);
  ta->set_req_number(1);
  double price = 250.0;
  unsigned date = 1700000000;
  // Truncates toward zero to two decimals: 250.1299 becomes 25012.99, then 25012, then 250.12.
  auto cents = [](double value) { return static_cast<double>(static_cast<long long>(value * 100)) / 100; };
  // Each candle is 300 seconds after the one before it.
  for (int i = 0; i < count; ++i, date += 300) {
    pb::TAData::Candle* candle = ta->add_candles();
    const double open = cents(price);
    price += step(random);
    const double close = cents(price);
    candle->set_date(date);
    candle->set_open(open);
    // High and low sit five cents outside the larger and smaller of open and close, then are cut
    // to cents like the prices.
    candle->set_high(cents(std::max(open, close) + 0.05));
    candle->set_low(cents(std::min(open, close) - 0.05));
    candle->set_close(close);
    candle->set_volume(volume(random));
  }
  Answer answer;
  answer.group = group.SerializeAsString();
  answer.packed = orvane::CompressString(answer.group);
  pb::common::Packet packet;
  packet.set_cmd(kOnlineData);
  packet.set_request_id(1);
  packet.set_data(answer.packed);
  packet.set_arhived(true);
  packet.set_am(pb::common::Packet::ZLIB);
  // Unlike the transport's lines, no "\r\n" is appended, so the decoders here work on the whole
  // string.
  answer.line = orvane::Base64EncodeString(packet.SerializeAsString());
  return answer;
}

// Builds each size once and keeps it in a function-local map. main's size printout and every
// benchmark of that count then share the same bytes. The returned reference stays valid because
// std::map never moves its nodes on emplace.
const Answer& AnswerOf(int count) {
  static std::map<int, Answer> answers;
  auto found = answers.find(count);
  if (found == answers.end()) found = answers.emplace(count, MakeAnswer(count)).first;
  return found->second;
}

// Feeds the bytes_per_second counter that RatioReporter collects; for example, 1000 iterations
// over a 40,000-byte line count 40,000,000 bytes.
void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Base64Decode(benchmark::State& state) {
  const std::string& line = AnswerOf(static_cast<int>(state.range(0))).line;
  // The call with a null buffer and zero size is used for the decoded length, which sizes out
  // once; the timed loop then reuses it, so no allocation is timed.
  std::string out(b64_decode_plain(line.data(), line.size(), nullptr, 0), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(b64_decode_plain(line.data(), line.size(), out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  CountBytes(state, line.size());
}

void Base64DecodeString(benchmark::State& state) {
  const std::string& line = AnswerOf(static_cast<int>(state.range(0))).line;
  // Unlike Base64Decode, each iteration builds and returns a fresh string, so allocation is part
  // of the timing.
  for (auto _ : state) benchmark::DoNotOptimize(orvane::Base64Decode(line));
  CountBytes(state, line.size());
}

// Copies exactly line.size() bytes and counts the same amount, so its rate compares directly with
// the base64 decoders on the same line.
void MemcpyBaseline(benchmark::State& state) {
  const std::string& line = AnswerOf(static_cast<int>(state.range(0))).line;
  std::string out(line.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), line.data(), line.size());
    benchmark::ClobberMemory();
  }
  CountBytes(state, line.size());
}

// Both inflating stages count the bytes they produce.
void Inflate(benchmark::State& state) {
  const Answer& answer = AnswerOf(static_cast<int>(state.range(0)));
  // The rate counts the decompressed group's bytes, not the smaller packed input.
  for (auto _ : state) benchmark::DoNotOptimize(orvane::DecompressString(answer.packed));
  CountBytes(state, answer.group.size());
}

void UncompressBaseline(benchmark::State& state) {
  const Answer& answer = AnswerOf(static_cast<int>(state.range(0)));
  std::string out(answer.group.size(), '\0');
  for (auto _ : state) {
    // uncompress overwrites length with the size it produced, so it is reset to the buffer's full
    // size before every call.
    uLongf length = out.size();
    benchmark::DoNotOptimize(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                        reinterpret_cast<const Bytef*>(answer.packed.data()), answer.packed.size()));
    benchmark::ClobberMemory();
  }
  CountBytes(state, answer.group.size());
}

// The argument is the candle count, and run names such as "Inflate/5000" are what RatioReporter
// looks up.
BENCHMARK(Base64Decode)->Arg(500)->Arg(5000);
BENCHMARK(Base64DecodeString)->Arg(500)->Arg(5000);
BENCHMARK(MemcpyBaseline)->Arg(500)->Arg(5000);
BENCHMARK(Inflate)->Arg(500)->Arg(5000);
BENCHMARK(UncompressBaseline)->Arg(500)->Arg(5000);

// Keeps every run's rate for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only iteration runs that carry bytes_per_second are kept, so aggregate runs cannot overwrite a
  // name's rate.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && rate != run.counters.end())
        m_rates[run.benchmark_name()] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%-46s %12s %12s %7s\n", "stage / baseline", "stage MB/s", "base MB/s", "ratio");
    for (const char* size : {"500", "5000"}) {
      Ratio("Base64Decode", "MemcpyBaseline", size);
      Ratio("Base64DecodeString", "MemcpyBaseline", size);
      Ratio("Inflate", "UncompressBaseline", size);
    }
    for (const char* size : {"500", "5000"}) {
      // The two rates count different bytes: decoding counts line characters and inflating counts
      // group bytes. For example, 1.2e9 against 4e8 prints 3.00 times.
      const double decode = Rate(std::string("Base64Decode/") + size);
      const double inflate = Rate(std::string("Inflate/") + size);
      if (decode > 0 && inflate > 0)
        std::printf("%s candles: base64 decoding at %.0f MB/s (aim: 1000), %.2f times the speed of inflating\n", size,
                    decode / 1e6, decode / inflate);
    }
  }

 private:
  // A missing run yields 0, which both Ratio and the summary loop treat as absent and skip.
  double Rate(const std::string& name) const {
    const auto found = m_rates.find(name);
    return found == m_rates.end() ? 0.0 : found->second;
  }

  // For example, a stage at 9e8 and a baseline at 3e9 bytes per second print 900, 3000 and a ratio
  // of 0.30.
  void Ratio(const std::string& stage, const std::string& baseline, const std::string& size) const {
    const double a = Rate(stage + "/" + size);
    const double b = Rate(baseline + "/" + size);
    if (a <= 0 || b <= 0) return;
    std::printf("%-46s %12.0f %12.0f %7.2f\n", (stage + "/" + size + " / " + baseline).c_str(), a / 1e6, b / 1e6,
                a / b);
  }

  std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
  // Called before benchmark::Initialize. Its result is unused here, so the sizes are the same with
  // --short.
  bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Building both answers here, before any run, keeps their construction out of every benchmark's
  // first iterations.
  for (int count : {500, 5000}) {
    const Answer& answer = AnswerOf(count);
    std::printf("%d candles: group %zu bytes, zlib %zu bytes, line %zu characters\n", count, answer.group.size(),
                answer.packed.size(), answer.line.size());
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
