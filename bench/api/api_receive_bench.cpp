// The receive path of candle history: the fake broker streams compressed
// answers to a connected CGelvo, and the host counts the candles that reach
// OnHistory. Beside it, the bare decoding of the same lines (base64, packet,
// inflate, group, CandleRec array) in this process, timed right after each
// delivery so that both meet the same load on a shared machine. Two
// comparisons are printed at the end:
//   - throughput: ten answers of 100,000 candles each, the receive path's rate
//     against the bare decode's; the aim is at least 0.8;
//   - latency: one answer of 5,000 candles, the median time from its release
//     to OnHistory against the median bare decode of its line, decoded twice
//     after each delivery and timed the second time; the aim is at most 2.
//     It is also timed from the return of the broker's write, which leaves
//     out the broker's own waking and sending.
//
// Each answer is built here and handed to the broker while its stream is
// held, so neither building nor compressing is timed. A window begins with
// the release of the held lines and ends when the last answer has been
// delivered; the throughput case also times from the first bytes the
// transport reports, which leaves out the time the broker takes to start
// writing. Both sides decode one untimed round first, so that neither pays
// for the first touch of its memory. The broker answers none of the history
// requests itself, so that each stays open for the answer built here.
//   api_receive_bench [--short]   (short: two answers of 10,000 candles, few rounds)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TAData.pb.h"
#include "Transport.pb.h"
#include "broker_process.h"
#include "common/base64.h"
#include "common/compression.h"
#include "gelvo/CGelvo.h"
#include "short_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Sizes {
  int answers = 10;
  int candles = 100'000;  // per answer: a million candles per round
  int rounds = 3;
  int oneAnswerRounds = 40;
};
Sizes g_sizes;
constexpr int kOneAnswerCandles = 5'000;

// The group of one history answer, as the server sends it.
std::string MakeGroup(unsigned requestId, int candles) {
  pb::TAData::Group group;
  auto* ta = group.add_ta();
  ta->set_orvane_id(1001);
  ta->set_pitch(1);
  ta->set_req_number(requestId);
  unsigned date = 1600000000;
  for (int i = 0; i < candles; ++i, date += 60) {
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
std::string MakeLine(unsigned requestId, int candles) {
  pb::common::Packet packet;
  packet.set_cmd(Gelvo::ONLINE_DATA);
  packet.set_request_id(requestId);
  packet.set_data(orvane::CompressString(MakeGroup(requestId, candles)));
  packet.set_arhived(true);
  packet.set_am(pb::common::Packet::ZLIB);
  return orvane::Base64EncodeString(packet.SerializeAsString()) + "\r\n";
}

// What the receive path does to one line, without a transport or a worker;
// returns the candles it yields.
long DecodeLine(const std::string& line) {
  const std::string bytes = orvane::Base64Decode(line.substr(0, line.size() - 2));
  pb::common::Packet packet;
  packet.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  packet.set_data(orvane::DecompressString(packet.data()));
  pb::TAData::Group group;
  group.ParseFromArray(packet.data().data(), static_cast<int>(packet.data().size()));
  long candles = 0;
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
  return candles;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
  // A search miss ends the name's requests: their answers will never be delivered.
  void OnSearchIssue(const char*) override {
    std::lock_guard lock(m_mutex);
    m_missed = true;
    m_changed.notify_all();
  }
  void OnInstrument(const char*, int, int, int) override {}
  void OnTraffic(int received, int) override {
    std::lock_guard lock(m_mutex);
    m_received = received;
    if (m_watching && !m_firstBytesAt && received > m_bytesBefore) m_firstBytesAt = Clock::now();
  }

  bool WaitAuthorized() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 30s, [&] { return m_authorized; });
  }
  // False at once after a search miss.
  bool WaitAnswers(long answers) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 120s, [&] { return m_answers >= answers || m_missed; });
    return m_answers >= answers;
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
  std::optional<Clock::time_point> FirstBytesAt() {
    std::lock_guard lock(m_mutex);
    return m_firstBytesAt;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_authorized = false;
  bool m_missed = false;
  long m_answers = 0;
  long long m_candles = 0;
  bool m_watching = false;
  int m_received = 0;
  int m_bytesBefore = 0;
  std::optional<Clock::time_point> m_firstBytesAt;
};

// One delivery of held answers.
struct Round {
  bool ok = false;
  double fromRelease = 0;  // seconds
  double fromBytes = 0;    // seconds; the same as fromRelease when no bytes were reported first
  // Seconds from the return of the broker's write, which leaves out the
  // broker's waking and sending; negative when the broker noted it late.
  double fromWritten = 0;
  long long candles = 0;
};

// A CGelvo logged in to a fake broker of its own.
class Connection {
 public:
  Connection() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The first received bytes of a round must be its answers, never an idle stream's empty line.
    m_broker.must("heartbeat 0");
    // Neither candles nor a search miss, which would end the requests before our answers come.
    m_broker.must("history_unanswered 1");
    m_gelvo->SetURL(m_broker.url("broker").c_str());
    m_gelvo->SetCallBack(&m_host);
    m_gelvo->Start();
    m_ready = m_host.WaitAuthorized();
  }
  ~Connection() {
    m_gelvo->SetCallBack(nullptr);
    m_gelvo->Stop();
    m_gelvo->Release();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Ready() const { return m_ready; }

  // Asks for `answers` histories, has the broker hold their answers of
  // `candles` candles each, and times their delivery from the release.
  Round Deliver(int answers, int candles) {
    const std::size_t before = HistoryRequestIds().size();
    for (int i = 0; i < answers; ++i) m_gelvo->RequestHistory("BENCH", 1, candles, 0, true, i);
    std::vector<unsigned> ids = HistoryRequestIds();
    for (const auto until = Clock::now() + 30s; ids.size() < before + static_cast<std::size_t>(answers);
         ids = HistoryRequestIds()) {
      if (Clock::now() > until) return {};
      m_broker.wait_packets(m_packets + 1, 1s);
    }
    ids.erase(ids.begin(), ids.end() - answers);

    m_broker.must("hold");
    for (unsigned id : ids) m_broker.packet(Gelvo::ONLINE_DATA, id, MakeGroup(id, candles), "zlib");
    const long expected = m_host.Answers() + answers;
    const long long candlesBefore = m_host.Candles();
    m_host.WatchForBytes();
    const auto start = Clock::now();
    m_broker.must("flush");
    if (!m_host.WaitAnswers(expected)) return {};
    const auto end = Clock::now();
    Round round;
    round.ok = true;
    round.fromRelease = Seconds(end - start);
    round.fromBytes = Seconds(end - m_host.FirstBytesAt().value_or(start));
    round.candles = m_host.Candles() - candlesBefore;
    // The broker notes its write once it is back from it: a moment later than the host's answer at times.
    auto written = m_broker.written();
    for (int i = 0; i < 100 && written < start; ++i) {
      std::this_thread::sleep_for(1ms);
      written = m_broker.written();
    }
    round.fromWritten = written < start ? -1 : Seconds(end - written);
    return round;
  }

 private:
  // The ids of every history request the broker has received, in order.
  std::vector<unsigned> HistoryRequestIds() {
    const auto received = m_broker.received();
    m_packets = received.size();
    std::vector<unsigned> ids;
    for (const auto& p : received)
      if (p.cmd == Gelvo::HISTORY_REQUEST) ids.push_back(p.request_id);
    return ids;
  }

  fakes::broker_process m_broker;
  CountingHost m_host;
  Gelvo::CGelvo* const m_gelvo = new Gelvo::CGelvo();
  bool m_ready = false;
  std::size_t m_packets = 0;  // all the broker had received at the last look
};

// Times the bare decode of the lines.
double BareSeconds(const std::vector<std::string>& lines, long long& candles) {
  const auto start = Clock::now();
  for (const std::string& line : lines) candles += DecodeLine(line);
  return Seconds(Clock::now() - start);
}

void ReceivePath(benchmark::State& state) {
  const int answers = g_sizes.answers, candlesEach = g_sizes.candles;
  std::vector<std::string> lines;
  for (int i = 0; i < answers; ++i) lines.push_back(MakeLine(static_cast<unsigned>(i + 2), candlesEach));
  Connection connection;
  long long bareCandles = 0;
  BareSeconds(lines, bareCandles);
  if (!connection.Ready() || !connection.Deliver(answers, candlesEach).ok) {
    state.SkipWithError("no login or no answers");
    return;
  }
  long long candles = 0;
  double fromBytes = 0, bare = 0;
  bareCandles = 0;
  for (auto _ : state) {
    const Round round = connection.Deliver(answers, candlesEach);
    if (!round.ok) {
      state.SkipWithError("answers did not arrive");
      break;
    }
    state.SetIterationTime(round.fromRelease);
    fromBytes += round.fromBytes;
    candles += round.candles;
    bare += BareSeconds(lines, bareCandles);
  }
  state.counters["candles"] = benchmark::Counter(static_cast<double>(candles), benchmark::Counter::kIsRate);
  if (fromBytes > 0) state.counters["candles_from_bytes"] = static_cast<double>(candles) / fromBytes;
  if (bare > 0) state.counters["bare_candles"] = static_cast<double>(bareCandles) / bare;
}

void OneAnswer(benchmark::State& state) {
  const std::vector<std::string> lines{MakeLine(2, kOneAnswerCandles)};
  Connection connection;
  if (!connection.Ready()) {
    state.SkipWithError("no login");
    return;
  }
  long long bareCandles = 0;
  for (int i = 0; i < 3; ++i) {
    if (!connection.Deliver(1, kOneAnswerCandles).ok) {
      state.SkipWithError("the answer did not arrive");
      return;
    }
    BareSeconds(lines, bareCandles);
  }
  std::vector<double> times, fromWritten, bare, bareAgain;
  for (auto _ : state) {
    const Round round = connection.Deliver(1, kOneAnswerCandles);
    if (!round.ok) {
      state.SkipWithError("the answer did not arrive");
      break;
    }
    state.SetIterationTime(round.fromRelease);
    times.push_back(round.fromRelease);
    if (round.fromWritten >= 0) fromWritten.push_back(round.fromWritten);
    bare.push_back(BareSeconds(lines, bareCandles));
    bareAgain.push_back(BareSeconds(lines, bareCandles));
  }
  state.counters["median_ms"] = Median(times) * 1000;
  state.counters["bare_median_ms"] = Median(bare) * 1000;
  state.counters["written_median_ms"] = Median(fromWritten) * 1000;
  state.counters["bare_again_median_ms"] = Median(bareAgain) * 1000;
}


class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const std::string family = name.substr(0, name.find('/'));
      for (const auto& [counter, value] : run.counters) m_values[family + "." + counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const double receive = Value("ReceivePath.candles"), bare = Value("ReceivePath.bare_candles");
    if (receive > 0 && bare > 0) {
      std::printf("\nreceive path %.0f candles/s, bare decode %.0f candles/s, ratio %.2f (aim: at least 0.80): %s\n",
                  receive, bare, receive / bare, bench::Verdict(true, receive / bare >= 0.8));
      if (const double fromBytes = Value("ReceivePath.candles_from_bytes"); fromBytes > 0)
        std::printf("from the first received bytes: %.0f candles/s, ratio %.2f\n", fromBytes, fromBytes / bare);
    }
    // The single answer is held against its line decoded a second time at
    // once, with memory and caches warm: the stricter of the two baselines.
    const double one = Value("OneAnswer.median_ms"), oneBare = Value("OneAnswer.bare_again_median_ms");
    if (one > 0 && oneBare > 0) {
      std::printf("one answer of %d candles: delivered in %.2f ms from its release, bare decode %.2f ms (medians), "
                  "ratio %.2f (aim: at most 2.00): %s\n",
                  kOneAnswerCandles, one, oneBare, one / oneBare, bench::Verdict(true, one / oneBare <= 2.0));
      if (const double written = Value("OneAnswer.written_median_ms"); written > 0)
        std::printf("from the return of the broker's write: %.2f ms, ratio %.2f\n", written, written / oneBare);
      if (const double first = Value("OneAnswer.bare_median_ms"); first > 0)
        std::printf("the first bare decode right after each delivery: %.2f ms, ratio %.2f\n", first, one / first);
    }
  }

 private:
  double Value(const std::string& key) const {
    const auto found = m_values.find(key);
    return found == m_values.end() ? 0 : found->second;
  }

  std::map<std::string, double> m_values;
};

}  // namespace

int main(int argc, char** argv) {
  if (bench::TakeShortRun(argc, argv)) g_sizes = {2, 10'000, 1, 3};
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("ReceivePath", ReceivePath)
      ->UseManualTime()
      ->Iterations(g_sizes.rounds)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("OneAnswer", OneAnswer)
      ->UseManualTime()
      ->Iterations(g_sizes.oneAnswerRounds)
      ->Unit(benchmark::kMicrosecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
