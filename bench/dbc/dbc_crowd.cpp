// The quote server under a crowd of local programs and live links: the real
// server in this process on a free port, quotes sent to it at a steady rate,
// clients of every kind (silent ones, ones that greet and then do nothing,
// ones that ask for quotes and never read them, slow readers, and hostile
// ones that send half a request, most of a request of 64 KiB, a line of a
// megabyte without a frame, or a frame that claims 2^31 bytes), each
// connecting once or, with --come-back,
// again that long after it was dropped; and from the second second on, every
// 10 s, a live link that connects as MetaStock's does, again every 2 s until
// it is served. Prints how long the live links waited for their first quote
// and the most the server held for its clients.
//   dbc_crowd [--short] [--clients N] [--rate QUOTES_PER_SECOND] [--seconds S] [--come-back MS]
//             [--kind idle|greeter|non_reader|slow_reader|half_request|long_request|long_line|huge_frame]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbc_feeder.h"
#include "fake_dbc_client.h"
#include "short_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quillon::dbc::CDBCFeeder;

enum class kind { idle, greeter, non_reader, slow_reader, half_request, long_request, long_line, huge_frame };

const std::map<std::string, kind> kKinds = {
    {"idle", kind::idle},           {"greeter", kind::greeter},           {"non_reader", kind::non_reader},
    {"slow_reader", kind::slow_reader}, {"half_request", kind::half_request}, {"long_request", kind::long_request},
    {"long_line", kind::long_line},     {"huge_frame", kind::huge_frame}};

// The mix of a crowd of all kinds: those that hold places longest count twice.
const kind kMix[] = {kind::idle,         kind::greeter,      kind::non_reader,   kind::non_reader, kind::slow_reader,
                     kind::half_request, kind::long_request, kind::long_line, kind::huge_frame};

// A slow reader reads this many bytes a second, a part of what it is sent.
constexpr double kSlowBytesPerSecond = 2000;
constexpr auto kLiveLinkRetry = 2s;
// A live link is given this long to be served (what is left of the run, at
// least kLinkLeast), and one comes this often.
constexpr auto kLinkWait = 20s;
constexpr auto kLinkLeast = 3s;
constexpr auto kLinkEvery = 10s;

struct settings {
  int clients = 300;
  int rate = 80;
  int seconds = 30;
  std::optional<std::chrono::milliseconds> come_back;  // after a drop; none: never
  std::optional<kind> only;
};

std::string first_request(kind k) {
  switch (k) {
    case kind::idle:
      return {};
    case kind::greeter:
      return fakes::text_request("DBCQSHdr0140", 64);
    case kind::non_reader:
    case kind::slow_reader:
      return fakes::text_request("DBCQSHdr0140", 64) + fakes::binary_request("SBER");
    case kind::half_request:
      return fakes::binary_request("SBER").substr(0, 10);
    case kind::long_request: {
      // Most of the longest request the server takes, never finished.
      std::string f = fakes::binary_request("SBER");
      f[8] = '\xFF';
      f[9] = '\xFF';
      return f + std::string(65535 - 1000 - f.size(), 'R');
    }
    case kind::long_line:
      return std::string(1 << 20, 'A') + "\r\n";
    case kind::huge_frame: {
      std::string f = fakes::binary_request("SBER");
      f[8] = f[9] = f[10] = '\0';
      f[11] = '\x80';
      return f;
    }
  }
  return {};
}

int connect_nonblocking(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(s);
    return -1;
  }
  return s;
}

// Every member of the crowd on one thread, over non-blocking sockets.
class crowd {
 public:
  crowd(std::uint16_t port, const settings& s) : port_(port), come_back_(s.come_back) {
    members_.resize(static_cast<std::size_t>(s.clients));
    for (std::size_t i = 0; i < members_.size(); ++i) members_[i].what = s.only.value_or(kMix[i % std::size(kMix)]);
  }

  void run(const std::atomic<bool>& stop) {
    std::vector<pollfd> polled;
    std::vector<member*> owners;
    while (!stop.load()) {
      const auto now = clock_type::now();
      polled.clear();
      owners.clear();
      for (member& m : members_) {
        if (m.socket < 0 && m.come_back && now >= *m.come_back) open(m);
        if (m.socket < 0) continue;
        short events = POLLRDHUP;
        if (m.sent < m.out.size()) events |= POLLOUT;
        if (m.what == kind::slow_reader) {
          m.budget = std::min(4096.0, m.budget + kSlowBytesPerSecond *
                                                     std::chrono::duration<double>(now - m.budgeted).count());
          m.budgeted = now;
          if (m.budget >= 1) events |= POLLIN;
        }
        polled.push_back({m.socket, events, 0});
        owners.push_back(&m);
      }
      ::poll(polled.data(), polled.size(), 10);
      for (std::size_t i = 0; i < polled.size(); ++i) {
        member& m = *owners[i];
        const short got = polled[i].revents;
        if (got & (POLLERR | POLLHUP | POLLRDHUP)) {
          drop(m);
          continue;
        }
        if (got & POLLOUT) {
          const ssize_t n = ::send(m.socket, m.out.data() + m.sent, m.out.size() - m.sent, MSG_NOSIGNAL);
          if (n > 0) m.sent += static_cast<std::size_t>(n);
        }
        if (got & POLLIN) {
          char buffer[4096];
          const ssize_t n = ::recv(m.socket, buffer, std::min(sizeof buffer, static_cast<std::size_t>(m.budget)), 0);
          if (n == 0) drop(m);
          if (n > 0) m.budget -= static_cast<double>(n);
        }
      }
    }
    for (member& m : members_)
      if (m.socket >= 0) ::close(m.socket);
  }

  int dropped() const { return dropped_.load(); }

 private:
  struct member {
    kind what = kind::idle;
    int socket = -1;
    std::string out;
    std::size_t sent = 0;
    std::optional<clock_type::time_point> come_back = clock_type::time_point{};
    double budget = 0;  // bytes a slow reader may read now
    clock_type::time_point budgeted{};
  };

  void open(member& m) {
    m.socket = connect_nonblocking(port_);
    m.out = first_request(m.what);
    m.sent = 0;
    m.come_back.reset();
    m.budget = 0;
    m.budgeted = clock_type::now();
    if (m.socket < 0) drop(m);
  }
  void drop(member& m) {
    if (m.socket >= 0) ::close(m.socket);
    m.socket = -1;
    if (come_back_) m.come_back = clock_type::now() + *come_back_;
    dropped_.fetch_add(1);
  }

  const std::uint16_t port_;
  const std::optional<std::chrono::milliseconds> come_back_;
  std::vector<member> members_;
  std::atomic<int> dropped_{0};
};

bool is_quote(const std::string& frame) {
  return frame.size() >= 169 && static_cast<unsigned char>(frame[0]) == 0xCD &&
         static_cast<unsigned char>(frame[32]) == 1 && static_cast<unsigned char>(frame[34]) == 146;
}

// Connects as the live link does, again every 2 s until a quote arrives; the
// seconds from its first try to its first quote, or nothing within the time.
std::optional<double> live_link(std::uint16_t port, clock_type::time_point give_up) {
  const auto start = clock_type::now();
  for (auto attempt = start; attempt < give_up; attempt += kLiveLinkRetry) {
    std::this_thread::sleep_until(attempt);
    try {
      fakes::dbc_client link(port);
      link.send_handshake("0140");
      link.send_instrument("SBER");
      const auto until = std::min(attempt + kLiveLinkRetry, give_up);
      while (clock_type::now() < until) {
        const auto frame =
            link.read_frame(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()));
        if (!frame) break;  // closed, or nothing in time: try again
        if (is_quote(*frame)) return std::chrono::duration<double>(clock_type::now() - start).count();
      }
    } catch (const std::runtime_error&) {
      // Refused, or reset while it greeted.
    }
  }
  return std::nullopt;
}

settings read_arguments(int argc, char** argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--short") {
      bench::MarkShortRun();
      s.clients = 60;
      s.seconds = 5;
    } else if (a == "--clients" && next) {
      s.clients = std::atoi(argv[++i]);
    } else if (a == "--rate" && next) {
      s.rate = std::atoi(argv[++i]);
    } else if (a == "--seconds" && next) {
      s.seconds = std::atoi(argv[++i]);
    } else if (a == "--come-back" && next) {
      s.come_back = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (a == "--kind" && next && kKinds.count(next)) {
      s.only = kKinds.at(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: dbc_crowd [--short] [--clients N] [--rate Q] [--seconds S] [--come-back MS] [--kind KIND]\n");
      std::exit(2);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const settings s = read_arguments(argc, argv);
  // The server's diagnostics on standard output would drown the figures.
  std::fflush(stdout);
  const int figures = ::dup(STDOUT_FILENO);
  ::freopen("/dev/null", "w", stdout);

  quillon::dbc::feeder_settings feeder_settings;
  feeder_settings.port = 0;
  auto* feeder = new CDBCFeeder(feeder_settings);
  feeder->Start();
  while (feeder->ListeningPort() == 0) std::this_thread::sleep_for(1ms);
  const std::uint16_t port = feeder->ListeningPort();

  std::atomic<bool> stop{false};
  quillon::dbc::server_holdings most{};
  std::size_t most_held = 0, most_unread = 0, most_unread_clients = 0;
  std::thread quotes([&] {
    DBCQuoteRec rec{};
    for (float& p : rec.prices) p = 271.35f;
    rec.volume = 10;
    std::snprintf(rec.symbol, sizeof rec.symbol, "SBER");
    const auto step = std::chrono::microseconds(1000000 / std::max(1, s.rate));
    auto next = clock_type::now();
    int turn = 0;
    while (!stop.load()) {
      rec.time = static_cast<std::int32_t>(std::time(nullptr));
      feeder->SendQuote(&rec);
      if (++turn % std::max(1, s.rate / 10) == 0) {
        const quillon::dbc::server_holdings held = feeder->Holdings();
        const std::size_t total = held.waiting + held.input + held.system;
        if (total > most_held) most_held = total, most = held;
        if (held.unread > most_unread) most_unread = held.unread, most_unread_clients = held.clients;
      }
      next += step;
      std::this_thread::sleep_until(next);
    }
  });
  crowd people(port, s);
  std::thread crowd_thread([&] { people.run(stop); });

  // The crowd takes its places first; then a live link comes every 10 s
  // (and leaves once served), to see the crowd fresh and settled.
  const auto end = clock_type::now() + std::chrono::seconds(s.seconds);
  std::this_thread::sleep_for(1s);
  int links = 0;
  std::optional<double> slowest;  // of the links served
  bool all_served = true;
  for (auto next = clock_type::now(); end - next >= kLinkLeast; next += kLinkEvery) {
    std::this_thread::sleep_until(next);
    const std::optional<double> first_quote = live_link(port, std::min(next + kLinkWait, end));
    ++links;
    if (!first_quote) all_served = false;
    if (first_quote) slowest = std::max(slowest.value_or(0), *first_quote);
  }
  std::this_thread::sleep_until(end);
  const std::size_t clients_at_end = feeder->ClientCount();
  stop = true;
  crowd_thread.join();
  quotes.join();
  feeder->Release();

  std::fflush(stdout);
  ::dup2(figures, STDOUT_FILENO);
  std::printf("%d local clients (%s), %d quotes per second, %d s, dropped ones %s\n", s.clients,
              s.only ? "one kind" : "every kind", s.rate, s.seconds,
              s.come_back ? ("back after " + std::to_string(s.come_back->count()) + " ms").c_str() : "gone");
  std::printf("connections the crowd saw closed: %d; clients at the end: %zu\n", people.dropped(), clients_at_end);
  std::printf("server holds at most %12.1f KiB  (waiting %.1f KiB, input %.1f KiB, system send buffers %.1f KiB, "
              "%zu clients)\n",
              most_held / 1024.0, most.waiting / 1024.0, most.input / 1024.0, most.system / 1024.0, most.clients);
  std::printf("unread by the clients at most %8.1f KiB, %.1f KiB a client\n", most_unread / 1024.0,
              most_unread_clients > 0 ? most_unread / 1024.0 / static_cast<double>(most_unread_clients) : 0.0);
  const bool met = links > 0 && all_served && slowest && *slowest <= 10;
  if (slowest)
    std::printf("live link's first quote after %8.2f s at most, of %d links%s  (aim: within 10 s, %s)\n", *slowest,
                links, all_served ? "" : ", some never served", bench::Verdict(true, met));
  else
    std::printf("live link's first quote: none of %d links served (aim: within 10 s, %s)\n", links,
                bench::Verdict(links > 0, false));
  return bench::ExitStatus(links > 0, met);
}
