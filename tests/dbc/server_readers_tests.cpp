// Clients that do not read what they are sent: whatever their kind, they are
// dropped once they read nothing for the idle wait or fall too far behind,
// so that they neither hold a place nor make the server hold their quotes,
// while clients that read keep theirs and miss no quote.
#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "feeder_fixture.h"

namespace quillon::dbc {
namespace {

using namespace test;
using fakes::dbc_client;

enum class kind { reader, non_reader, slow_reader, silent_after_greeting };

const char* name(kind k) {
  switch (k) {
    case kind::reader: return "reader";
    case kind::non_reader: return "non-reader";
    case kind::slow_reader: return "slow reader";
    case kind::silent_after_greeting: return "greeted, then silent";
  }
  return "";
}

// One client and what it does on a thread of its own.
class holder {
 public:
  holder(std::uint16_t port, kind k, int receive_buffer) : kind_(k), client_(port, receive_buffer) {
    if (k == kind::silent_after_greeting) {
      client_.send_handshake("0140", 40);
      greeted_ = client_.read_frame().has_value();
    } else {
      greeted_ = subscribe(client_, "SBER") == 0;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~holder() {
    stop_ = true;
    thread_.join();
  }
  kind what() const { return kind_; }
  bool greeted() const { return greeted_; }
  // Whether the server closed or reset the connection.
  bool closed() const { return closed_.load(); }
  // A reader's quotes: how many, and whether each came next in sequence.
  long quotes() const { return quotes_.load(); }
  bool in_order() const { return in_order_.load(); }

 private:
  void run() {
    std::uint32_t expected = 1;  // the status reply took 0
    while (!stop_.load() && !closed_.load()) {
      switch (kind_) {
        case kind::reader:
          if (const auto frame = client_.read_frame(std::chrono::milliseconds(20))) {
            if (fakes::parse_quote(*frame).sequence != expected++) in_order_ = false;
            quotes_.fetch_add(1);
            continue;
          }
          break;
        case kind::slow_reader:
          // A few bytes now and then: it reads, but falls ever further behind.
          client_.skip_some(64, std::chrono::milliseconds(0));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          break;
        case kind::non_reader:
        case kind::silent_after_greeting:
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          break;
      }
      if (client_.closed_now()) closed_ = true;
    }
  }

  const kind kind_;
  dbc_client client_;
  bool greeted_ = false;
  std::atomic<bool> stop_{false}, closed_{false}, in_order_{true};
  std::atomic<long> quotes_{0};
  std::thread thread_;
};

// Over places taken by clients of kinds drawn at random, with waits, bounds
// and receive buffers drawn at random: every client that does not keep up is
// dropped within a few idle waits, every reader keeps its place and gets each
// quote in order, the server never holds more waiting quotes for a client
// than its bound, and a live link then finds a place.
TEST(ServerReaders, ClientsThatDoNotReadAreDroppedAndReadersKeepEveryQuote) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 3; ++round) {
    const auto idle_wait = std::chrono::milliseconds(200 + random() % 200);
    const std::size_t max_unread = (8 + random() % 25) * 1024;
    const std::size_t places = 3 + random() % 4;
    SCOPED_TRACE(testing::Message() << "round " << round << ": idle wait " << idle_wait.count() << " ms, "
                                    << max_unread << " bytes unread at most, " << places << " places");
    server_limits limits{places, max_unread, idle_wait};
    limits.send_buffer = 4096 << (random() % 3);
    feeder_ptr feeder = make_feeder(0, limits);
    const std::uint16_t port = start_listening(*feeder);

    std::vector<std::unique_ptr<holder>> holders;
    holders.push_back(std::make_unique<holder>(port, kind::reader, 0));  // at least one
    while (holders.size() < places) {
      const kind k = static_cast<kind>(random() % 4);
      // Small receive buffers fill at once; the system's own grow with what comes.
      const int receive_buffer = random() % 2 == 0 ? 4096 : 0;
      holders.push_back(std::make_unique<holder>(port, k, receive_buffer));
    }
    for (const auto& h : holders) ASSERT_TRUE(h->greeted()) << name(h->what());
    ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == places; }));

    // Those that take quotes and do not keep up are dropped; a reader and one
    // that was sent nothing since its greeting keep their places.
    const auto falls_behind = [](const holder& h) {
      return h.what() == kind::non_reader || h.what() == kind::slow_reader;
    };
    {
      // Quotes at a pace the system's buffers alone would take for long.
      quote_pump pump(*feeder, std::string(1 + random() % 127, 'Q'), std::chrono::microseconds(5000 + random() % 5000));
      const auto deadline = std::chrono::steady_clock::now() + 8 * idle_wait + std::chrono::seconds(3);
      const auto all_dropped = [&] {
        for (const auto& h : holders)
          if (falls_behind(*h) && !h->closed()) return false;
        return true;
      };
      while (!all_dropped() && std::chrono::steady_clock::now() < deadline) {
        const server_holdings held = feeder->Holdings();
        ASSERT_LE(held.waiting, held.clients * max_unread);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (const auto& h : holders) {
        if (falls_behind(*h)) {
          EXPECT_TRUE(h->closed()) << name(h->what()) << " still holds its place";
        }
      }
      // The readers go on getting quotes after the others are gone, and a
      // live link finds a place unless readers hold them all.
      const long sent = pump.sent();
      ASSERT_TRUE(eventually([&] { return pump.sent() > sent + 20; }));
      std::this_thread::sleep_for(idle_wait);  // one greeted and then silent is idle now
      const bool all_readers =
          std::all_of(holders.begin(), holders.end(), [](const auto& h) { return h->what() == kind::reader; });
      dbc_client link(port);
      if (all_readers) {
        EXPECT_TRUE(link.wait_closed()) << "readers keep every place";
      } else {
        EXPECT_NO_THROW(subscribe(link, "GAZP")) << "the live link finds a place";
      }
    }
    for (const auto& h : holders) {
      if (h->what() != kind::reader) continue;
      EXPECT_FALSE(h->closed()) << "a reader lost its place";
      EXPECT_TRUE(h->in_order()) << "a reader missed a quote";
      EXPECT_GT(h->quotes(), 0);
    }
  }
}

}  // namespace
}  // namespace quillon::dbc
