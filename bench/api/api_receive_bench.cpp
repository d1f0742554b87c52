// The receive path of candle history: the fake broker streams compressed
// answers to a connected CGelvo, and the host counts the candles that reach
// OnHistory. Beside it, the bare decoding of the same lines (base64, packet,
// inflate, group, CandleRec array) in this process. The ratio of the two
// rates is printed at the end; the aim is at least 0.8.
//
// Each answer is built here and handed to the broker while its stream is
// held, so neither building nor compressing is timed. Two windows end when
// the last answer has been delivered: one begins with the release of the
// held lines, the other with the first bytes the transport reports, which
// leaves out the time the broker takes to start writing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TAData.pb.h"
#include "Transport.pb.h"
#include "broker_process.h"
#include "common/base64.h"
#include "common/compression.h"
#include "gelvo/CGelvo.h"

namespace {

using namespace std::chrono_literals;

constexpr int kAnswers = 10;
constexpr int kCandles = 100'000;  // per answer: a million candles per round

// The group of one history answer, as the server sends it.
std::string MakeGroup(unsigned requestId) {
  pb::TAData::Group group;
  auto* ta = group.add_ta();
  ta->set_orvane_id(1001);
  ta->set_pitch(1);
  ta->set_req_number(requestId);
  unsigned date = 1600000000;
  for (int i = 0; i < kCandles; ++i, date += 60) {
    auto* c = ta->add_candles();
    const double p = 100.0 + static_cast<double>((static_cast<unsigned>(i) * 7919u) % 1000) / 100.0;
    c->set_date(date);
    c->set_open(p);
    c->set_close(p + 0.05);
    c->set_high(p + 0.1);
    c->set_low(p - 0.1);
    c->set_volume(1000 + i % 500);
    c->set_value((1000 + i % 500) * p);
  }
  return group.SerializeAsString();
}

// The line of one answer, compressed as the broker compresses it.
std::string MakeLine(unsigned requestId) {
  pb::common::Packet packet;
  packet.set_cmd(Gelvo::ONLINE_DATA);
  packet.set_request_id(requestId);
  packet.set_data(orvane::CompressString(MakeGroup(requestId)));
  packet.set_arhived(true);
  packet.set_am(pb::common::Packet::ZLIB);
  return orvane::Base64EncodeString(packet.SerializeAsString()) + "\r\n";
}

class CountingHost final : public Gelvo::IGelvoCB {
 public:
  void OnConnected() override {}
  void OnDisconnected(const char* text) override { std::printf("disconnected: %s\n", text); }
  void OnQuote(const char*, const Gelvo::QuoteRec*) override {}
  void OnTrade(const char*, const Gelvo::TradeRec*) override {}
  void OnHistory(const Gelvo::CandleRec* candles, int count, int) override {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += candles[i].close;
    benchmark::DoNotOptimize(sum);
    std::lock_guard lock(m_mutex);
    m_candles += count;
    ++m_answers;
    m_changed.notify_all();
  }
  void OnAuthorization(int) override {
    std::lock_guard lock(m_mutex);
    m_authorized = true;
    m_changed.notify_all();
  }
  void OnSearchIssue(const char*) override {}
  void OnInstrument(const char*, int, int, int) override {}
  void OnTraffic(int received, int) override {
    std::lock_guard lock(m_mutex);
    m_received = received;
    if (m_watching && !m_firstBytesAt && received > m_bytesBefore) m_firstBytesAt = std::chrono::steady_clock::now();
  }

  bool WaitAuthorized() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 30s, [&] { return m_authorized; });
  }
  bool WaitAnswers(long answers) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 120s, [&] { return m_answers >= answers; });
  }
  long Answers() {
    std::lock_guard lock(m_mutex);
    return m_answers;
  }
  long long Candles() {
    std::lock_guard lock(m_mutex);
    return m_candles;
  }
  // From now on notes the time of the first report of more received bytes.
  void WatchForBytes() {
    std::lock_guard lock(m_mutex);
    m_watching = true;
    m_bytesBefore = m_received;
    m_firstBytesAt.reset();
  }
  std::optional<std::chrono::steady_clock::time_point> FirstBytesAt() {
    std::lock_guard lock(m_mutex);
    return m_firstBytesAt;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_authorized = false;
  long m_answers = 0;
  long long m_candles = 0;
  bool m_watching = false;
  int m_received = 0;
  int m_bytesBefore = 0;
  std::optional<std::chrono::steady_clock::time_point> m_firstBytesAt;
};

void ReceivePath(benchmark::State& state) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  fakes::broker_process broker;
  CountingHost host;
  auto* gelvo = new Gelvo::CGelvo();
  gelvo->SetURL(broker.url("broker").c_str());
  gelvo->SetCallBack(&host);
  gelvo->Start();
  if (!host.WaitAuthorized()) {
    state.SkipWithError("no login");
    gelvo->Release();
    return;
  }

  long long candles = 0;
  double fromBytes = 0;  // seconds from the first received bytes
  for (auto _ : state) {
    // Requests for a name the broker does not know stay open for our answers.
    const std::size_t before = broker.received().size();
    for (int i = 0; i < kAnswers; ++i) gelvo->RequestHistory("BENCH", 1, kCandles, 0, true, i);
    broker.wait_packets(before + kAnswers + 1, 30s);
    std::vector<unsigned> ids;
    for (const auto& p : broker.received())
      if (p.cmd == Gelvo::HISTORY_REQUEST) ids.push_back(p.request_id);
    ids.erase(ids.begin(), ids.end() - kAnswers);

    broker.must("hold");
    for (unsigned id : ids) broker.packet(Gelvo::ONLINE_DATA, id, MakeGroup(id), "zlib");
    const long answers = host.Answers() + kAnswers;
    const long long before_candles = host.Candles();
    host.WatchForBytes();
    const auto start = std::chrono::steady_clock::now();
    broker.must("flush");
    if (!host.WaitAnswers(answers)) {
      state.SkipWithError("answers did not arrive");
      break;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    fromBytes += std::chrono::duration<double>(end - host.FirstBytesAt().value_or(start)).count();
    candles += host.Candles() - before_candles;
  }
  state.counters["candles"] = benchmark::Counter(static_cast<double>(candles), benchmark::Counter::kIsRate);
  if (fromBytes > 0) state.counters["candles_from_bytes"] = static_cast<double>(candles) / fromBytes;
  gelvo->SetCallBack(nullptr);
  gelvo->Stop();
  gelvo->Release();
}

void BareDecode(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < kAnswers; ++i) lines.push_back(MakeLine(static_cast<unsigned>(i + 2)));
  long long candles = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const std::string bytes = orvane::Base64Decode(line.substr(0, line.size() - 2));
      pb::common::Packet packet;
      packet.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
      packet.set_data(orvane::DecompressString(packet.data()));
      pb::TAData::Group group;
      group.ParseFromArray(packet.data().data(), static_cast<int>(packet.data().size()));
      for (const auto& ta : group.ta()) {
        auto out = std::make_unique<Gelvo::CandleRec[]>(static_cast<std::size_t>(ta.candles_size()));
        for (int i = 0; i < ta.candles_size(); ++i) {
          const auto& c = ta.candles(i);
          out[static_cast<std::size_t>(i)] = {c.open(), c.high(), c.low(), c.close(), c.volume(), c.date(), 0};
        }
        double sum = 0;
        for (int i = 0; i < ta.candles_size(); ++i) sum += out[static_cast<std::size_t>(i)].close;
        benchmark::DoNotOptimize(sum);
        candles += ta.candles_size();
      }
    }
  }
  state.counters["candles"] = benchmark::Counter(static_cast<double>(candles), benchmark::Counter::kIsRate);
}

BENCHMARK(ReceivePath)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Wall-clock time like the receive path, which spans threads and processes.
BENCHMARK(BareDecode)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (const auto rate = run.counters.find("candles"); rate != run.counters.end())
        m_rates[run.benchmark_name()] = rate->second.value;
      if (const auto rate = run.counters.find("candles_from_bytes"); rate != run.counters.end())
        m_fromBytes = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio() const {
    double receive = 0, bare = 0;
    for (const auto& [name, rate] : m_rates) {
      if (name.rfind("ReceivePath", 0) == 0) receive = rate;
      if (name.rfind("BareDecode", 0) == 0) bare = rate;
    }
    if (receive <= 0 || bare <= 0) return;
    std::printf("\nreceive path %.0f candles/s, bare decode %.0f candles/s, ratio %.2f (aim: at least 0.80)\n",
                receive, bare, receive / bare);
    if (m_fromBytes > 0)
      std::printf("from the first received bytes: %.0f candles/s, ratio %.2f\n", m_fromBytes, m_fromBytes / bare);
  }

 private:
  std::map<std::string, double> m_rates;
  double m_fromBytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
