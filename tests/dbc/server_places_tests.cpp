// Places at the quote server: a connection that never sends a request is
// closed after the idle wait, and with every place taken a new client takes
// the place of one that is idle, so that idle local connections cannot keep
// the live link out.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feeder_fixture.h"

namespace quillon::dbc {
namespace {

using namespace test;
using fakes::dbc_client;

// The live link's start as MetaStock makes it, then a quote: whether it all arrived.
void expect_live_link_served(CDBCFeeder& feeder, std::uint16_t port) {
  dbc_client link(port);
  link.send_handshake("0140", 40);
  const auto reply = link.read_frame();
  ASSERT_TRUE(reply) << "no handshake reply";
  EXPECT_EQ(reply->substr(0, 12), "DBCQSHdr0140");
  EXPECT_EQ(subscribe(link, "SBER"), 0u);
  DBCQuoteRec rec = quote_of("SBER", 12.5f);
  EXPECT_EQ(feeder.SendQuote(&rec), 1);
  const auto quote = link.read_frame();
  ASSERT_TRUE(quote) << "no quote";
  EXPECT_EQ(fakes::parse_quote(*quote).symbol, "SBER");
}

TEST(ServerPlaces, AClientThatSendsNoRequestWithinTheIdleWaitIsClosed) {
  feeder_ptr feeder = make_feeder(0, server_limits{256, 1 << 20, 300ms});
  const std::uint16_t port = start_listening(*feeder);
  struct Case {
    const char* what;
    std::string sent;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing", "", false},
      {"half a frame", fakes::binary_request("SBER").substr(0, 10), false},
      {"a frame of 20 bytes, dropped unanswered", fakes::text_request("DBCQSHdr0140", 20), false},
      {"the first handshake", fakes::text_request("DBCQSHdr0140", 40), true},
      {"an instrument request", fakes::binary_request("SBER"), true},
  };
  std::vector<std::unique_ptr<dbc_client>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<dbc_client>(port));
    if (!c.sent.empty()) clients.back()->send_raw(c.sent);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A client that keeps its place reads what it is sent.
    if (cases[i].kept) {
      EXPECT_TRUE(clients[i]->read_frame()) << cases[i].what;  // the answer to what it sent
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].kept) {
      EXPECT_TRUE(clients[i]->wait_closed(10s)) << cases[i].what;
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].kept) {
      EXPECT_NO_THROW(subscribe(*clients[i], "GAZP")) << cases[i].what;
    }
  }
  EXPECT_EQ(feeder->ClientCount(), 2u);
}

TEST(ServerPlaces, IdleConnectionsHoldingEveryPlaceDoNotKeepTheLiveLinkOut) {
  struct Case {
    const char* what;
    int holders;
    bool subscribe;  // else they send nothing at all
    int receive_buffer;  // 0: the system's, which grows with what comes
    bool quotes;  // quotes flow all the while
  };
  for (const Case& c : {Case{"256 that send nothing", 256, false, 4096, false},
                        Case{"1,000 that subscribe and never read", 1000, true, 4096, false},
                        Case{"256 that subscribe and never read while quotes flow", 256, true, 0, true}}) {
    SCOPED_TRACE(c.what);
    // Silent holders are made room for at once: the wait that would close
    // them is longer than the test. Those that subscribe and never read are
    // closed a wait after their answer came, so the wait lets them all come
    // in first, on a slow machine too.
    const auto wait = c.subscribe ? 1000ms : 600s;
    feeder_ptr feeder = make_feeder(0, server_limits{256, 1 << 20, wait});
    const std::uint16_t port = start_listening(*feeder);
    std::unique_ptr<quote_pump> pump;
    if (c.quotes) pump = std::make_unique<quote_pump>(*feeder, "SBER", 2ms);
    std::vector<std::unique_ptr<dbc_client>> holders;
    for (int i = 0; i < c.holders; ++i) {
      holders.push_back(std::make_unique<dbc_client>(port, c.receive_buffer));
      // One that found no place may see its connection reset already.
      if (c.subscribe) try {
          holders.back()->send_raw(fakes::binary_request("SBER"));
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 256; }));
    // Those that subscribed and read nothing for the wait are gone by then.
    if (c.subscribe) std::this_thread::sleep_for(2 * wait);
    expect_live_link_served(*feeder, port);
    EXPECT_LE(feeder->ClientCount(), 256u);
  }
}

// The client that goes is the one idle longest, never one that is taking
// quotes, and a client still to send its first request goes before any.
TEST(ServerPlaces, TheClientIdleLongestMakesRoom) {
  feeder_ptr feeder = make_feeder(0, server_limits{3, 1 << 20, 200ms});
  const std::uint16_t port = start_listening(*feeder);
  dbc_client greeted(port);
  greeted.send_handshake("0140", 40);
  ASSERT_TRUE(greeted.read_frame());
  dbc_client reading(port);
  subscribe(reading, "SBER");
  std::this_thread::sleep_for(400ms);  // both idle now
  DBCQuoteRec rec = quote_of("SBER", 1.0f);
  feeder->SendQuote(&rec);  // the reader's socket takes it: live again
  ASSERT_TRUE(reading.read_frame());
  dbc_client silent(port);  // the third place; not greeted yet
  ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 3; }));

  dbc_client first(port);
  EXPECT_TRUE(silent.wait_closed()) << "a client still to greet goes first";
  EXPECT_NO_THROW(subscribe(first, "GAZP"));
  dbc_client second(port);
  EXPECT_TRUE(greeted.wait_closed()) << "then the one idle longest";
  EXPECT_NO_THROW(subscribe(second, "GAZP"));
  feeder->SendQuote(&rec);
  EXPECT_TRUE(reading.read_frame()) << "the reader stays";
}

}  // namespace
}  // namespace quillon::dbc
