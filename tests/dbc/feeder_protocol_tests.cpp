/*
 * Drives a live feeder through its listening socket with fake clients and checks each reply frame
 * the protocol sends back. SetUp gives each test a fresh feeder with a recording host attached.
 * Each test then connects dbc_client objects to the port, pushes quotes with SendQuote and reads
 * the client frames in order. The tests pin down the reply to each request kind, which clients
 * receive quotes, the per-client sequence counter, how the quote time is chosen, how split
 * requests are put back together, and that a host callback can send a quote from another thread
 * while it is still running.
 */
#include <atomic>
#include <future>
#include <limits>

#include "feeder_fixture.h"

namespace quillon::dbc {
namespace {

using namespace test;
using fakes::dbc_client;

class FeederProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    feeder->SetCallback(&host);
    port = start_listening(*feeder);
    // A zero port means listening failed, and the assertion stops the test before any client tries
    // to connect.
    ASSERT_NE(port, 0);
  }

  recording_host host;
  feeder_ptr feeder = make_feeder();
  std::uint16_t port = 0;
};

TEST_F(FeederProtocol, AnswersHandshakesAndCommandsInOrder) {
  dbc_client client(port);
  client.send_handshake("0140", 40);
  client.send_handshake("0200", 48);
  std::string with_tail = fakes::text_request("DBCQSHdr0300", 60);
  // Byte 55 lies past the patched name, which covers offsets 20 to 50, so it shows that the 0300
  // reply keeps the tail of the request.
  with_tail[55] = 'z';
  client.send_raw(with_tail);
  client.send_status_request();
  // A disconnect gets no reply and takes no sequence number, because the command reply after it
  // still carries 1.
  client.send_disconnect();  // logged only
  client.send_command();
  client.send_status_request();

  const auto handshake = client.read_frame();
  ASSERT_TRUE(handshake);
  // The 0140 answer is always the fixed 172-byte frame, whatever the length of the request was.
  EXPECT_EQ(handshake->size(), 172u);
  EXPECT_EQ(handshake->substr(0, 12), "DBCQSHdr0140");
  const std::string serverName("Pardex: 4.1 (Build 79) 09/16/98", 32);  // with its terminator
  EXPECT_EQ(handshake->substr(20, 32), serverName);

  // A 0200 handshake is echoed back byte for byte.
  EXPECT_EQ(client.read_frame(), fakes::text_request("DBCQSHdr0200", 48));

  const auto patched = client.read_frame();
  ASSERT_TRUE(patched);
  std::string expected = with_tail;
  const std::string patchedName("Pardex: 4.1 Build 79) 09/16/98", 31);  // with its terminator
  // The 0300 reply overwrites 31 bytes from offset 20 with the shorter name and its terminator,
  // and keeps everything else of the 60-byte request.
  expected.replace(20, 31, patchedName);
  EXPECT_EQ(*patched, expected);

  const auto status = client.read_frame();
  ASSERT_TRUE(status);
  // Handshakes take no sequence numbers, so the first status reply carries 0, the command reply 1
  // and the next status reply 2.
  EXPECT_EQ(fakes::parse_status_reply(*status), 0u);
  const auto command = client.read_frame();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->size(), 592u);
  EXPECT_EQ(fakes::sequence_of(*command), 1u);
  const auto second_status = client.read_frame();
  ASSERT_TRUE(second_status);
  EXPECT_EQ(fakes::parse_status_reply(*second_status), 2u);
  // None of these requests is a subscription, so the host hears of none.
  EXPECT_TRUE(host.subscribed().empty());
}

TEST_F(FeederProtocol, OnlyClientsThatAskedForASymbolGetQuotes) {
  dbc_client silent(port);
  dbc_client asking(port);
  // subscribe returns the sequence number of its reply, and this is the client's first reply, so
  // it is 0.
  EXPECT_EQ(subscribe(asking, "SBER"), 0u);
  ASSERT_TRUE(eventually([&] { return host.subscribed().size() == 1; }));
  EXPECT_EQ(host.subscribed()[0], "SBER");
  // Both clients are registered before any quote goes out, so the empty read on the silent client
  // shows it was skipped and not merely still connecting.
  ASSERT_TRUE(eventually([&] { return feeder->ClientCount() == 2; }));

  DBCQuoteRec sber = quote_of("SBER", 12.5f, 300);
  DBCQuoteRec gazp = quote_of("GAZP", 150.25f, 7);
  // SendQuote returns how many clients got the frame. Only the client that sent a subscription
  // counts, and a null record reaches nobody.
  EXPECT_EQ(feeder->SendQuote(&sber), 1);
  EXPECT_EQ(feeder->SendQuote(&gazp), 1);
  EXPECT_EQ(feeder->SendQuote(nullptr), 0);

  const auto first = asking.read_frame();
  const auto second = asking.read_frame();
  ASSERT_TRUE(first && second);
  const fakes::quote q1 = fakes::parse_quote(*first);
  const fakes::quote q2 = fakes::parse_quote(*second);
  EXPECT_EQ(q1.symbol, "SBER");
  EXPECT_EQ(q1.sequence, 1u);
  // Prices travel in ten-thousandths, so 12.5 becomes 125000 and 150.25 becomes 1502500.
  EXPECT_EQ(q1.prices[0], 125000u);
  EXPECT_EQ(q1.prices[4], 125000u);
  EXPECT_EQ(q1.volume, 300);
  EXPECT_EQ(q2.symbol, "GAZP");  // every symbol, not only the one asked for
  EXPECT_EQ(q2.sequence, 2u);
  EXPECT_EQ(q2.prices[2], 1502500u);

  EXPECT_FALSE(silent.read_frame(300ms));
}

// A record with any price the frame cannot carry is refused whole and sends
// nothing; the client's next quote is the next true one, next in sequence.
TEST_F(FeederProtocol, ARecordWithAPriceTheFrameCannotCarryIsRefusedAndSendsNothing) {
  dbc_client client(port);
  EXPECT_EQ(subscribe(client, "SBER"), 0u);
  const float inf = std::numeric_limits<float>::infinity();
  // Each value fails for its own reason: NaN and the infinities carry no number, 1e30 and
  // 429496.75 need more than 32 bits of ten-thousandths, -1 is negative, and 0.00001 rounds to
  // zero units although it is not zero.
  const float refused[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, 429496.75f, -1.0f, 0.00001f};
  std::uint32_t expected_sequence = 1;
  for (int place = 0; place < 5; ++place) {
    for (const float bad : refused) {
      SCOPED_TRACE(testing::Message() << "price " << place + 1 << " = " << bad);
      DBCQuoteRec rec = quote_of("SBER", 101.25f);
      rec.prices[place] = bad;
      // A refused record takes no sequence number, as the unbroken count checked below shows.
      EXPECT_EQ(feeder->SendQuote(&rec), 0);
    }
    DBCQuoteRec good = quote_of("SBER", 101.25f + static_cast<float>(place));
    ASSERT_EQ(feeder->SendQuote(&good), 1);
    const auto frame = client.read_frame();
    ASSERT_TRUE(frame);
    const fakes::quote q = fakes::parse_quote(*frame);
    EXPECT_EQ(q.sequence, expected_sequence++);
    // For place 2 the good price is 103.25, which goes out as 1032500 in all five fields.
    for (const std::uint32_t price : q.prices) EXPECT_EQ(price, 1012500u + 10000u * static_cast<std::uint32_t>(place));
  }
  EXPECT_FALSE(client.read_frame(100ms)) << "nothing else arrived";
}

TEST_F(FeederProtocol, UnsubscribeRequestsAlsoStartTheQuotes) {
  dbc_client client(port);
  // Flag 0x01 marks an unsubscribe. Either kind of request starts the quote stream, so the LKOH
  // quote arrives even though the client only unsubscribed from LKOH.
  subscribe(client, "LKOH", 0x01);
  ASSERT_TRUE(eventually([&] { return host.unsubscribed().size() == 1; }));
  EXPECT_EQ(host.unsubscribed()[0], "LKOH");
  EXPECT_TRUE(host.subscribed().empty());
  subscribe(client, "ROSN", 0x80);
  ASSERT_TRUE(eventually([&] { return host.subscribed().size() == 1; }));
  EXPECT_EQ(host.subscribed()[0], "ROSN");

  DBCQuoteRec rec = quote_of("LKOH", 1.0f);
  feeder->SendQuote(&rec);
  const auto frame = client.read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(fakes::parse_quote(*frame).symbol, "LKOH");
}

TEST_F(FeederProtocol, EachClientHasItsOwnSequence) {
  dbc_client a(port);
  dbc_client b(port);
  // Two status replies take numbers 0 and 1 on a, so a's subscription reply is 2, while b's first
  // reply is 0.
  a.send_status_request();
  a.send_status_request();
  ASSERT_TRUE(a.read_frame() && a.read_frame());
  EXPECT_EQ(subscribe(b, "SBER"), 0u);
  EXPECT_EQ(subscribe(a, "SBER"), 2u);

  DBCQuoteRec rec = quote_of("SBER", 10.0f);
  feeder->SendQuote(&rec);
  feeder->SendQuote(&rec);
  // The same two SendQuote calls continue a at 3 and 4 and b at 1 and 2.
  for (auto [client, first] : {std::pair{&a, 3u}, std::pair{&b, 1u}}) {
    for (std::uint32_t expected = first; expected < first + 2; ++expected) {
      const auto frame = client->read_frame();
      ASSERT_TRUE(frame);
      EXPECT_EQ(fakes::parse_quote(*frame).sequence, expected);
    }
  }

  // The 0140 handshake starts the count again.
  a.send_handshake("0140");
  // The reply to the handshake takes no number itself, so the next quote carries 0.
  ASSERT_TRUE(a.read_frame());
  feeder->SendQuote(&rec);
  const auto after = a.read_frame();
  ASSERT_TRUE(after);
  EXPECT_EQ(fakes::parse_quote(*after).sequence, 0u);
}

TEST_F(FeederProtocol, QuoteTimeIsMoscowTimeUnlessTheRecordBringsOne) {
  dbc_client client(port);
  subscribe(client, "SBER");
  // With no calendar time, the Unix time is shown in the quote zone, three hours ahead of UTC
  // here, so 12:00 UTC reads 15:00.
  DBCQuoteRec plain = quote_of("SBER", 1.0f, 1, 1717243200);  // 2024-06-01 12:00:00 UTC
  const lumero::platform::SYSTEMTIME shown{2023, 12, 0, 31, 23, 59, 58, 0};
  DBCQuoteRec with_time = plain;
  // A calendar time supplied in the record is sent as it is, with no zone shift.
  with_time.calendarTime = &shown;
  feeder->SendQuote(&plain);
  feeder->SendQuote(&with_time);

  const auto first = client.read_frame();
  const auto second = client.read_frame();
  ASSERT_TRUE(first && second);
  const fakes::quote moscow = fakes::parse_quote(*first);
  EXPECT_EQ(std::tuple(moscow.year, moscow.month, moscow.day, moscow.hour, moscow.minute, moscow.second),
            std::tuple(2024, 6, 1, 15, 0, 0));
  const fakes::quote given = fakes::parse_quote(*second);
  EXPECT_EQ(std::tuple(given.year, given.month, given.day, given.hour, given.minute, given.second),
            std::tuple(2023, 12, 31, 23, 59, 58));
}

TEST_F(FeederProtocol, RequestsSplitAcrossReceivesAreAnsweredOnceWhole) {
  dbc_client client(port);
  const std::string request = fakes::binary_request("MESSAGE_STATUS");
  client.send_raw(request.substr(0, 10));
  // Ten bytes are not yet a whole frame, so nothing is answered. The rest of the request plus a
  // second whole request in one send then give two replies, numbered 0 and 1.
  EXPECT_FALSE(client.read_frame(200ms));
  client.send_raw(request.substr(10) + request);
  for (std::uint32_t expected : {0u, 1u}) {
    const auto reply = client.read_frame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(fakes::parse_status_reply(*reply), expected);
  }
  // Frames of 20 bytes or fewer get no answer.
  std::string tiny = fakes::binary_request("X").substr(0, 16);
  // Setting the length byte to 16 makes these 16 bytes a whole frame. It is cut off and dropped
  // with no reply and no sequence number, so the status reply after it carries 2.
  tiny[8] = 16;
  client.send_raw(tiny);
  client.send_status_request();
  const auto reply = client.read_frame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(fakes::parse_status_reply(*reply), 2u);
}

TEST_F(FeederProtocol, HostThatSendsAQuoteFromAnotherThreadInsideOnSubscribeDoesNotDeadlock) {
  // The host's subscribe handler waits for its main thread, which sends a quote.
  // A server that called the host under its client lock would keep that send
  // waiting; the handler gives up after a while so that the test fails instead of hanging.
  std::thread main_thread;
  std::atomic<bool> gave_up{false};
  host.on_subscribe = [&](const char* symbol) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> sent = done->get_future();
    // The quote is sent from another thread while on_subscribe is still running. The promise is
    // shared so that the thread can still set it if the handler has already returned.
    main_thread = std::thread([this, done, rec = quote_of(symbol, 2.0f)] {
      feeder->SendQuote(&rec);
      done->set_value();
    });
    if (sent.wait_for(5s) != std::future_status::ready) gave_up = true;
  };
  dbc_client client(port);
  subscribe(client, "SBER");
  ASSERT_TRUE(eventually([&] { return host.subscribed().size() == 1; }));
  // The thread is started inside the handler, so it is joined only after the host has recorded the
  // subscription.
  main_thread.join();
  // gave_up stays false only if SendQuote finished within the 5 s that the handler waits.
  EXPECT_FALSE(gave_up.load());
  const auto frame = client.read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(fakes::parse_quote(*frame).symbol, "SBER");
}

TEST(FeederWithoutCallback, AnswersSubscriptionsWithoutCallingAnyone) {
  feeder_ptr feeder = make_feeder();
  const std::uint16_t port = start_listening(*feeder);
  dbc_client client(port);
  // Without SetCallback the feeder still answers the subscription with sequence 0 and still
  // delivers quotes.
  EXPECT_EQ(subscribe(client, "SBER"), 0u);
  DBCQuoteRec rec = quote_of("SBER", 3.0f);
  feeder->SendQuote(&rec);
  EXPECT_TRUE(client.read_frame());
}

}  // namespace
}  // namespace quillon::dbc
