// Quotes from SendQuote to live-link clients over loopback, beside a plain
// blocking loopback send of the same frames to the same kind of reader:
// throughput to 1, 10 and 60 clients, the delay from send to receive, and
// how long one SendQuote takes while 60 clients have stopped reading.
// Prints the server's figures as ratios to the plain send's.
//   dbc_bench [--short]

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbc_feeder.h"
#include "dbc_frames.h"
#include "fake_dbc_client.h"
#include "short_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
using quillon::dbc::CDBCFeeder;

// Every price is 271.35, so each SendQuote call in this file sends the same record.
DBCQuoteRec sample_quote() {
  DBCQuoteRec rec{};
  for (float& p : rec.prices) p = 271.35f;
  rec.volume = 10;
  std::snprintf(rec.symbol, sizeof rec.symbol, "SBER");
  rec.time = 1717243200;
  return rec;
}

// Clients that read frames on threads of their own and count them.
class readers {
 public:
  // A subscribing client sends its instrument and consumes one frame before its reader thread
  // starts, so that frame is never counted in received_. Plain clients skip this step because
  // plain_sender only writes frames when told to.
  readers(std::uint16_t port, int count, bool subscribe) {
    for (int i = 0; i < count; ++i) {
      auto client = std::make_unique<fakes::dbc_client>(port);
      if (subscribe) {
        client->send_instrument("SBER");
        client->read_frame();
      }
      clients_.push_back(std::move(client));
    }
  }
  // Gives each client its own thread. The 100 ms read timeout lets every thread see stop_ within
  // about that long, so the destructor's join can return even when no frames arrive.
  void start() {
    for (auto& client : clients_)
      threads_.emplace_back([this, c = client.get()] {
        while (!stop_.load()) {
          if (c->read_frame(std::chrono::milliseconds(100))) {
            // The time is stored as a raw tick count because the atomic holds a rep rather than a
            // time_point; last_receive rebuilds it. With several clients it is simply the latest
            // frame from any of them.
            last_receive_.store(clock_type::now().time_since_epoch().count());
            received_.fetch_add(1);
          }
        }
      });
  }
  // All threads are joined in the destructor body, before any member is destroyed, so no thread
  // still reads from a client when clients_ goes away.
  ~readers() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  long received() const { return received_.load(); }
  // Spins with yield, without a time limit, until the shared count across all clients reaches
  // total.
  void wait_for(long total) const {
    while (received_.load() < total) std::this_thread::yield();
  }
  clock_type::time_point last_receive() const {
    return clock_type::time_point(clock_type::duration(last_receive_.load()));
  }

 private:
  std::vector<std::unique_ptr<fakes::dbc_client>> clients_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::atomic<clock_type::rep> last_receive_{0};
};

// The baseline: a loopback listener that writes the frames itself, blocking.
class plain_sender {
 public:
  // Binding to port 0 lets the system choose a free loopback port, which getsockname then reads
  // back into at.
  plain_sender() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, SOMAXCONN);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
  }
  ~plain_sender() {
    for (int s : peers_) ::close(s);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // accept blocks until each of the count peers has connected, so callers run it on a thread of
  // its own while the readers connect, and join it afterwards.
  void accept_all(int count) {
    for (int i = 0; i < count; ++i) peers_.push_back(::accept(listener_, nullptr, nullptr));
  }
  // One try per peer, without waiting; what does not fit is dropped.
  void send_once(const std::string& frame) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT makes each send
    // return at once even when the peer's buffer is full.
    for (int s : peers_) ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Blocks until each peer has taken the whole frame. An error or zero return abandons the whole
  // call, so peers later in the list miss that frame.
  void send(const std::string& frame) {
    for (int s : peers_) {
      std::size_t done = 0;
      while (done < frame.size()) {
        const ssize_t n = ::send(s, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
    }
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> peers_;
};

// Lets unique_ptr end a feeder through Release rather than delete.
struct feeder_release {
  void operator()(CDBCFeeder* f) const { f->Release(); }
};

// With port 0 the feeder picks its own port. The loop polls every millisecond, with no limit,
// until ListeningPort reports it.
std::unique_ptr<CDBCFeeder, feeder_release> listening_feeder() {
  quillon::dbc::feeder_settings settings;
  settings.port = 0;
  std::unique_ptr<CDBCFeeder, feeder_release> feeder(new CDBCFeeder(settings));
  feeder->Start();
  while (feeder->ListeningPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return feeder;
}

// Built once and sent unchanged, so the plain benchmarks time only sending, never framing.
std::string plain_frame() {
  quillon::dbc::quote_fields q{};
  q.symbol = "SBER";
  return quillon::dbc::quote_frame(q, 0, 0);
}

// Each throughput iteration sends 500 quotes, so with 10 clients the readers must count 5000 more
// frames before the iteration ends.
constexpr int kBatch = 500;

void BM_FeederThroughput(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  auto feeder = listening_feeder();
  readers r(feeder->ListeningPort(), clients, true);
  r.start();
  const DBCQuoteRec rec = sample_quote();
  long expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) feeder->SendQuote(&rec);
    expected += static_cast<long>(kBatch) * clients;
    r.wait_for(expected);
  }
  // Counts quotes sent, 500 per iteration whatever the client count, so the rate is per send call
  // rather than per frame received.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PlainThroughput(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  plain_sender sender;
  // The readers connect in their constructor while this thread accepts; the join ensures every
  // peer is in peers_ before sending starts.
  std::thread accepting([&] { sender.accept_all(clients); });
  readers r(sender.port(), clients, false);
  accepting.join();
  r.start();
  const std::string frame = plain_frame();
  long expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) sender.send(frame);
    expected += static_cast<long>(kBatch) * clients;
    r.wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One quote at a time to one client: the time from the call to the receive.
template <class Send>
void measure_delay(benchmark::State& state, readers& r, Send send) {
  // Each iteration waits for its frame, so only one quote is in flight. The delay runs from just
  // before the send to the reader's timestamp of that frame.
  std::vector<double> delays;
  long expected = 0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    send();
    r.wait_for(++expected);
    delays.push_back(std::chrono::duration<double, std::micro>(r.last_receive() - start).count());
  }
  std::sort(delays.begin(), delays.end());
  // Indexes the sorted delays; with 3000 iterations, the median is element 1500 and p99 is element
  // 2970.
  state.counters["median_us"] = delays[delays.size() / 2];
  state.counters["p99_us"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
}

void BM_FeederDelay(benchmark::State& state) {
  auto feeder = listening_feeder();
  readers r(feeder->ListeningPort(), 1, true);
  r.start();
  const DBCQuoteRec rec = sample_quote();
  measure_delay(state, r, [&] { feeder->SendQuote(&rec); });
}

void BM_PlainDelay(benchmark::State& state) {
  plain_sender sender;
  std::thread accepting([&] { sender.accept_all(1); });
  readers r(sender.port(), 1, false);
  accepting.join();
  r.start();
  const std::string frame = plain_frame();
  measure_delay(state, r, [&] { sender.send(frame); });
}

// Clients that ask for quotes once and then never read again.
std::vector<std::unique_ptr<fakes::dbc_client>> stalled_clients(std::uint16_t port, int count, bool subscribe) {
  std::vector<std::unique_ptr<fakes::dbc_client>> clients;
  for (int i = 0; i < count; ++i) {
    auto client = std::make_unique<fakes::dbc_client>(port);
    if (subscribe) {
      client->send_instrument("SBER");
      client->read_frame();
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

double micros_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

constexpr int kStalledClients = 60;
// Caps the loop in stalled_feeder_calls in case the feeder's client count never reaches zero.
constexpr std::size_t kMaxStalledCalls = 400000;

// SendQuote, call by call, from the moment the clients stop reading until
// the server has dropped them all for falling behind.
std::vector<double> stalled_feeder_calls() {
  auto feeder = listening_feeder();
  const auto clients = stalled_clients(feeder->ListeningPort(), kStalledClients, true);
  const DBCQuoteRec rec = sample_quote();
  std::vector<double> calls;
  // Stops once ClientCount reaches zero or the cap is hit, so the number of samples depends on how
  // quickly the feeder drops the clients.
  while (calls.size() < kMaxStalledCalls && feeder->ClientCount() > 0) {
    const auto start = clock_type::now();
    feeder->SendQuote(&rec);
    calls.push_back(micros_since(start));
  }
  return calls;
}

// The same number of rounds of one non-blocking send to each of 60 sockets
// whose peers never read.
std::vector<double> stalled_plain_calls(std::size_t count) {
  plain_sender sender;
  std::thread accepting([&] { sender.accept_all(kStalledClients); });
  const auto clients = stalled_clients(sender.port(), kStalledClients, false);
  accepting.join();
  const std::string frame = plain_frame();
  std::vector<double> calls;
  calls.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = clock_type::now();
    sender.send_once(frame);
    calls.push_back(micros_since(start));
  }
  return calls;
}

// The index is size times percent over 100, capped at the last element: 100 gives the maximum, and
// 99 of 400 values gives element 396.
double percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// Each iteration runs the server, then the plain sends, so that both see the
// same load on the machine.
void BM_StalledClients(benchmark::State& state) {
  // Samples from every iteration are pooled before the percentiles are taken, rather than averaged
  // per round.
  std::vector<double> feeder_calls, plain_calls;
  for (auto _ : state) {
    const std::vector<double> feeder = stalled_feeder_calls();
    const std::vector<double> plain = stalled_plain_calls(feeder.size());
    feeder_calls.insert(feeder_calls.end(), feeder.begin(), feeder.end());
    plain_calls.insert(plain_calls.end(), plain.begin(), plain.end());
  }
  state.counters["calls"] = static_cast<double>(feeder_calls.size());
  state.counters["host_median_us"] = percentile(feeder_calls, 50);
  state.counters["host_p99_us"] = percentile(feeder_calls, 99);
  state.counters["host_max_us"] = percentile(feeder_calls, 100);
  state.counters["plain_median_us"] = percentile(plain_calls, 50);
  state.counters["plain_p99_us"] = percentile(plain_calls, 99);
  state.counters["plain_max_us"] = percentile(plain_calls, 100);
}

// UseRealTime appends "/real_time" to each run name, and main builds the same suffix to find these
// runs.
BENCHMARK(BM_FeederThroughput)->ArgName("clients")->Arg(1)->Arg(10)->Arg(60)->UseRealTime();
BENCHMARK(BM_PlainThroughput)->ArgName("clients")->Arg(1)->Arg(10)->Arg(60)->UseRealTime();

// Keeps every run's figures so that the ratios can be printed at the end.
class collecting_reporter : public benchmark::ConsoleReporter {
 public:
  // Keeps every run's counters, aggregate runs included, keyed by the run's full name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto& figures = figures_[run.benchmark_name()];
      for (const auto& [name, counter] : run.counters) figures[name] = counter.value;
    }
  }
  // Returns 0 when the run or the counter is missing, which print_ratio and the stalled summary
  // treat as no figure.
  double figure(const std::string& run, const std::string& name) const {
    const auto r = figures_.find(run);
    if (r == figures_.end()) return 0;
    const auto f = r->second.find(name);
    return f == r->second.end() ? 0 : f->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> figures_;
};

// Prints nothing when the plain figure is 0, so a missing run never divides by zero.
void print_ratio(const char* what, double server, double plain) {
  if (plain > 0) std::printf("%-40s %8.2f\n", what, server / plain);
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = bench::TakeShortRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  // A short run takes 200 delay samples and one stalled round instead of 3000 and 5.
  const int delays = short_run ? 200 : 3000, stalled_rounds = short_run ? 1 : 5;
  // Registered here rather than with BENCHMARK because their iteration counts depend on --short.
  benchmark::RegisterBenchmark("BM_FeederDelay", BM_FeederDelay)->Iterations(delays)->UseRealTime();
  benchmark::RegisterBenchmark("BM_PlainDelay", BM_PlainDelay)->Iterations(delays)->UseRealTime();
  benchmark::RegisterBenchmark("BM_StalledClients", BM_StalledClients)
      ->Iterations(stalled_rounds)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nserver / plain loopback send (same run)\n");
  for (const char* clients : {"1", "10", "60"}) {
    // Matches names such as "BM_FeederThroughput/clients:10/real_time".
    const std::string suffix = std::string("/clients:") + clients + "/real_time";
    print_ratio((std::string("quotes per second, ") + clients + " clients").c_str(),
                reporter.figure("BM_FeederThroughput" + suffix, "items_per_second"),
                reporter.figure("BM_PlainThroughput" + suffix, "items_per_second"));
  }
  // A fixed iteration count adds "/iterations:N" to the run name, so the suffix is rebuilt from
  // the same delays value.
  const std::string delay_suffix = "/iterations:" + std::to_string(delays) + "/real_time";
  for (const char* counter : {"median_us", "p99_us"}) {
    print_ratio((std::string("delay ") + counter).c_str(), reporter.figure("BM_FeederDelay" + delay_suffix, counter),
                reporter.figure("BM_PlainDelay" + delay_suffix, counter));
  }
  const std::string stalled = "BM_StalledClients/iterations:" + std::to_string(stalled_rounds) + "/real_time";
  const double host_p99 = reporter.figure(stalled, "host_p99_us");
  const double plain_p99 = reporter.figure(stalled, "plain_p99_us");
  // The summary appears only when both stalled p99 figures exist; the verdict passes when
  // SendQuote's p99 is at most twice the plain sends'.
  if (host_p99 > 0 && plain_p99 > 0) {
    std::printf("\nSendQuote with %d clients that never read, p99 of one call\n", kStalledClients);
    std::printf("%-40s %8.1f us\n", "SendQuote", host_p99);
    std::printf("%-40s %8.1f us\n", "plain sends to the same number of sockets", plain_p99);
    std::printf("%-40s %8.2f  (aim: within 2x, %s)\n", "ratio", host_p99 / plain_p99,
                bench::Verdict(true, host_p99 <= 2 * plain_p99));
    std::printf("longest call: SendQuote %.1f us, plain sends %.1f us\n", reporter.figure(stalled, "host_max_us"),
                reporter.figure(stalled, "plain_max_us"));
  }
  benchmark::Shutdown();
  return 0;
}
