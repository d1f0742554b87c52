#include <dirent.h>

#include <atomic>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>

#include "feeder_fixture.h"
#include "loopback_port.h"

namespace quillon::dbc {
namespace {

using namespace test;
using fakes::dbc_client;

using fakes::loopback_port;

std::size_t open_descriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

TEST(FeederLifecycle, BusyPortIsReportedToTheHost) {
  loopback_port busy(true);
  recording_host host;
  // A host that takes its time over the first error: a Start made meanwhile
  // comes while the failed run is still ending, and must not be lost.
  host.on_error = [&](const char*) {
    if (host.errors().size() == 1) std::this_thread::sleep_for(200ms);
  };
  feeder_ptr feeder = make_feeder(busy.port());
  feeder->SetCallback(&host);
  feeder->Start();
  ASSERT_TRUE(eventually([&] { return host.errors().size() == 1; }));
  const std::string prefix = "Cannot bind interface on port " + std::to_string(busy.port()) + ", error code=";
  EXPECT_EQ(host.errors()[0].substr(0, prefix.size()), prefix);
  EXPECT_GT(host.errors()[0].size(), prefix.size());
  EXPECT_EQ(feeder->ListeningPort(), 0);
  feeder->Start();
  ASSERT_TRUE(eventually([&] { return host.errors().size() == 2; }));

  // Once the port is free, the next Start listens on it.
  busy.release();
  feeder->Start();
  ASSERT_TRUE(eventually([&] { return feeder->ListeningPort() == busy.port(); }));
  EXPECT_EQ(host.errors().size(), 2u);
}

TEST(FeederLifecycle, StopThenStartListensAgainAtOnce) {
  std::uint16_t port;
  {
    loopback_port probe(true);
    port = probe.port();
  }
  recording_host host;
  feeder_ptr feeder = make_feeder(port);
  feeder->SetCallback(&host);
  ASSERT_EQ(start_listening(*feeder), port);
  dbc_client before(port);
  subscribe(before, "SBER");

  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(feeder->Stop(), 1);
    EXPECT_EQ(feeder->Start(), 1);
    ASSERT_TRUE(eventually([&] { return feeder->ListeningPort() == port; }));
    dbc_client after(port);
    EXPECT_EQ(subscribe(after, "GAZP"), 0u) << round;
  }
  EXPECT_TRUE(before.wait_closed());  // stopping drops the clients
  EXPECT_TRUE(host.errors().empty());
}

TEST(FeederLifecycle, StoppedServerClosesItsPortAndKeepsNoClients) {
  feeder_ptr feeder = make_feeder();
  const std::uint16_t port = start_listening(*feeder);
  dbc_client client(port);
  subscribe(client, "SBER");
  feeder->Stop();
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(eventually([&] { return feeder->ListeningPort() == 0; }));
  EXPECT_EQ(feeder->ClientCount(), 0u);
  EXPECT_THROW(dbc_client{port}, std::runtime_error);
  DBCQuoteRec rec = quote_of("SBER", 1.0f);
  EXPECT_EQ(feeder->SendQuote(&rec), 1);
}

// A host stuck in a callback past the stop wait: Release returns and the
// thread, once the host lets it go, ends on its own without touching freed
// memory (the sanitizers watch) and without calling the host again.
TEST(FeederLifecycle, ReleaseWhileTheHostIsStuckLeavesTheThreadToEndSafely) {
  recording_host host;
  std::promise<void> entered, let_go;
  std::shared_future<void> go = let_go.get_future().share();
  host.on_subscribe = [&](const char*) {
    if (!host.subscribed().empty()) return;
    entered.set_value();
    go.wait();
  };
  feeder_settings settings;
  settings.port = 0;
  settings.stop_wait_ms = 50;
  CDBCFeeder* feeder = new CDBCFeeder(settings);
  feeder->SetCallback(&host);
  const std::uint16_t port = start_listening(*feeder);
  ASSERT_NE(port, 0);
  dbc_client client(port);
  // Two requests in one write: both are answered in one pass, whose calls to
  // the host the thread is still making when the feeder is released.
  client.send_raw(fakes::binary_request("SBER") + fakes::binary_request("GAZP"));
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  feeder->Release();
  let_go.set_value();
  EXPECT_TRUE(client.wait_closed(20s));
  EXPECT_EQ(host.subscribed(), std::vector<std::string>{"SBER"});
}

TEST(FeederLifecycle, PeersThatCloseOrResetAreRemoved) {
  feeder_ptr feeder = make_feeder();
  const std::uint16_t port = start_listening(*feeder);
  dbc_client staying(port);
  subscribe(staying, "SBER");
  for (const bool reset : {false, true}) {
    dbc_client leaving(port);
    subscribe(leaving, "SBER");
    ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 2; }));
    if (reset) leaving.reset();
    else leaving.close();
    EXPECT_TRUE(eventually([&] { return feeder->ClientCount() == 1; })) << (reset ? "reset" : "close");
  }
  DBCQuoteRec rec = quote_of("SBER", 1.0f);
  feeder->SendQuote(&rec);
  EXPECT_TRUE(staying.read_frame());
}

TEST(FeederLifecycle, BytesThatStartNoFrameOrClaimTooMuchDropTheClient) {
  feeder_ptr feeder = make_feeder();
  const std::uint16_t port = start_listening(*feeder);
  dbc_client healthy(port);
  for (const std::string& bad : {std::string("GET / HTTP/1.1\r\n\r\n"),
                                 std::string("\xCD\xAB\0\0\0\0\0\0\x01\x00\x10\x00", 12),  // 1 MiB claimed
                                 std::string("\xCD\xAB\0\0\0\0\0\0\0\0\0\0", 12)}) {      // zero length
    dbc_client client(port);
    client.send_raw(bad);
    EXPECT_TRUE(client.wait_closed()) << bad.size();
  }
  EXPECT_EQ(subscribe(healthy, "SBER"), 0u);
}

// Places held by clients that are live are not given away: a client beyond
// them is refused, and takes a place once one is free.
TEST(FeederLifecycle, ConnectionsBeyondTheLimitOfLiveClientsAreRefused) {
  feeder_ptr feeder = make_feeder(0, server_limits{3, 1 << 20, 60s});
  const std::uint16_t port = start_listening(*feeder);
  std::vector<std::unique_ptr<dbc_client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<dbc_client>(port));
    EXPECT_EQ(subscribe(*clients.back(), "SBER"), 0u);
  }
  dbc_client extra(port);
  EXPECT_TRUE(extra.wait_closed());
  EXPECT_EQ(subscribe(*clients[2], "SBER"), 1u);
  clients.clear();
  ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 0; }));
  dbc_client later(port);
  EXPECT_EQ(subscribe(later, "SBER"), 0u);
}

TEST(FeederLifecycle, AThousandClientsComingAndGoingLeaveNoDescriptorBehind) {
  // Silent clients are kept for the whole wave, however slow the machine.
  feeder_ptr feeder = make_feeder(0, server_limits{256, 1 << 20, 600s});
  const std::uint16_t port = start_listening(*feeder);
  const std::size_t before = open_descriptors();
  constexpr int kWave = 100;
  for (int wave = 0; wave < 10; ++wave) {
    std::vector<std::unique_ptr<dbc_client>> clients;
    for (int i = 0; i < kWave; ++i) clients.push_back(std::make_unique<dbc_client>(port));
    if (wave % 2 == 1) subscribe(*clients.front(), "SBER");
    ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == kWave; })) << wave;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (i % 2 == 0) clients[i]->reset();
    }
    clients.clear();
    ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 0; })) << wave;
  }
  EXPECT_EQ(open_descriptors(), before);
}

// Frames the client receives until the server closes it: whole quotes with
// sequence numbers 1, 2, 3... (a cut last frame is not counted); how many.
std::size_t whole_quotes_in_order(dbc_client& client) {
  std::size_t count = 0;
  while (const auto frame = client.read_frame()) {
    if (fakes::parse_quote(*frame).sequence != count + 1) return 0;
    ++count;
  }
  return count;
}

TEST(FeederLifecycle, ClientsThatStopReadingSlowNeitherTheOthersNorTheCaller) {
  constexpr int kStuck = 3;
  feeder_ptr feeder = make_feeder(0, server_limits{16, 64 * 1024});
  const std::uint16_t port = start_listening(*feeder);
  std::vector<std::unique_ptr<dbc_client>> stuck;
  for (int i = 0; i < kStuck; ++i) {
    stuck.push_back(std::make_unique<dbc_client>(port, 4096));
    subscribe(*stuck.back(), "SBER");
  }
  dbc_client reader(port);
  subscribe(reader, "SBER");

  std::atomic<int> received{0};
  std::atomic<int> total{std::numeric_limits<int>::max()};
  std::atomic<bool> in_order{true};
  std::thread reading([&] {
    for (std::uint32_t expected = 1;; ++expected) {
      std::optional<std::string> frame;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!(frame = reader.read_frame(50ms))) {
        if (static_cast<int>(expected) > total.load()) return;
        if (std::chrono::steady_clock::now() > deadline) {
          in_order = false;
          return;
        }
      }
      if (fakes::parse_quote(*frame).sequence != expected) {
        in_order = false;
        return;
      }
      ++received;
    }
  });
  // Send until the stuck clients' socket buffers and queues are full and
  // they are dropped, keeping the reading client close behind the sender.
  DBCQuoteRec rec = quote_of("SBER", 99.5f);
  int sent = 0;
  while (sent < 500000 && feeder->ClientCount() > 1) {
    for (int i = 0; i < 200; ++i, ++sent) EXPECT_EQ(feeder->SendQuote(&rec), 1);
    if (!eventually([&] { return received.load() >= sent - 200 || !in_order; })) break;
  }
  total = sent;
  reading.join();
  EXPECT_TRUE(in_order.load());
  EXPECT_EQ(received.load(), sent);
  EXPECT_EQ(feeder->ClientCount(), 1u);
  // What reached a dropped client before it fell behind came whole and in order.
  for (int i = 0; i < kStuck; ++i) {
    EXPECT_GT(whole_quotes_in_order(*stuck[i]), 0u) << i;
    EXPECT_TRUE(stuck[i]->wait_closed(20s)) << i;
  }
}

// A burst far beyond what the sockets hold, within the client's limit: the
// rest waits at the server and goes out as a slow reader takes it.
TEST(FeederLifecycle, ASlowReaderWithinTheLimitGetsEveryQuoteWholeAndInOrder) {
  feeder_ptr feeder = make_feeder(0, server_limits{16, 1024 * 1024});
  const std::uint16_t port = start_listening(*feeder);
  dbc_client slow(port, 4096);
  subscribe(slow, "SBER");
  constexpr std::uint32_t kQuotes = 5000;  // about 850 KiB
  for (std::uint32_t i = 0; i < kQuotes; ++i) {
    DBCQuoteRec rec = quote_of("SBER", static_cast<float>(i % 1000) + 0.5f, static_cast<std::int32_t>(i));
    feeder->SendQuote(&rec);
  }
  for (std::uint32_t i = 0; i < kQuotes; ++i) {
    if (i % 500 == 0) std::this_thread::sleep_for(5ms);
    const auto frame = slow.read_frame(10s);
    ASSERT_TRUE(frame) << i;
    const fakes::quote q = fakes::parse_quote(*frame);
    ASSERT_EQ(q.sequence, i + 1);
    ASSERT_EQ(q.volume, static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(feeder->ClientCount(), 1u);
}

}  // namespace
}  // namespace quillon::dbc
