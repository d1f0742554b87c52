// The API object over the real transport against the fake broker, which runs
// as a process of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Authorization.pb.h"
#include "TAData.pb.h"
#include "broker_process.h"
#include "gelvo/CGelvo.h"
#include "host_recorder.h"

using namespace api_test;
using namespace std::chrono_literals;

namespace {

// Loopback must never go through a proxy of the environment; the ANSI code page is the default one.
struct direct_environment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "127.0.0.1", 1);
    unsetenv("LUMERO_ANSI_CODE_PAGE");
  }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new direct_environment);

constexpr std::uint32_t kHistoryEnd = 1700006400;  // a multiple of a day

std::vector<fakes::received_packet> of_command(const std::vector<fakes::received_packet>& all, unsigned cmd) {
  std::vector<fakes::received_packet> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const auto& p) { return p.cmd == cmd; });
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    broker = std::make_unique<fakes::broker_process>();
    broker->must("history_end " + std::to_string(kHistoryEnd));
    gelvo = new Gelvo::CGelvo();
    gelvo->SetURL(broker->url("broker").c_str());
    gelvo->SetLogin("trader");
    gelvo->SetPassword("secret");
    gelvo->SetCallBack(&host);
  }
  void TearDown() override {
    gelvo->SetCallBack(nullptr);
    gelvo->Stop();
    gelvo->Release();
  }

  void connect(std::size_t logins = 1) {
    ASSERT_EQ(gelvo->Start(), 1);
    ASSERT_TRUE(host.wait_for("authorization 1", logins, 30s));
  }

  // Waits until the broker has received n packets of cmd.
  bool wait_received(unsigned cmd, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t all = broker->received().size();
      if (of_command(broker->received(), cmd).size() >= n) return true;
      broker->wait_packets(all + 1, 500ms);
    }
    return false;
  }

  // Every history answer for user has count candles, period minutes apart, newest first from the fixed end.
  void expect_history(int user, int count, int period) {
    int seen = 0;
    for (const auto& h : host.histories()) {
      if (h.user != user) continue;
      ++seen;
      ASSERT_EQ(h.count, count) << user;
      for (int i = 1; i < count; ++i)
        ASSERT_EQ(h.candles[i - 1].date - h.candles[i].date, static_cast<unsigned>(period * 60)) << user;
      EXPECT_EQ(h.candles.front().date, kHistoryEnd) << user;
      EXPECT_GT(h.candles.front().close, h.candles.front().open);
    }
    EXPECT_EQ(seen, 1) << user;
  }

  std::unique_ptr<fakes::broker_process> broker;
  host_recorder host;
  Gelvo::CGelvo* gelvo = nullptr;
};

}  // namespace

TEST_F(EndToEnd, LogsInLooksUpSubscribesAndReceivesHistory) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const auto logins = of_command(broker->received(), Gelvo::AUTHORIZATION);
  ASSERT_EQ(logins.size(), 1u);
  pb::common::AuthorizationRequest login;
  ASSERT_TRUE(login.ParseFromString(logins[0].data));
  EXPECT_EQ(login.login(), "trader");
  EXPECT_EQ(login.password(), "5EBE2294ECD0E0F08EAB7690D2A6EE69");
  EXPECT_EQ(login.type(), 5u);
  EXPECT_EQ(host.events("connected").size(), 1u);

  gelvo->SubscribeTrades("sber");
  gelvo->SubscribeQuotes("GAZP");
  ASSERT_TRUE(host.wait_for("instrument SBER 2 1001 145"));
  ASSERT_TRUE(host.wait_for("instrument GAZP 2 1002 145"));
  ASSERT_TRUE(host.wait_for("trade sber", 3));
  ASSERT_TRUE(host.wait_for("quote GAZP", 1));
  broker->must("tick");
  ASSERT_TRUE(host.wait_for("trade sber", 6));
  ASSERT_TRUE(host.wait_for("quote GAZP", 2));
  for (const auto& t : host.trades()) EXPECT_EQ(t.trade.orvane_id, 1001u);
  EXPECT_EQ(host.quotes().back().quote.decimals, 2u);

  broker->must("compress zlib");
  const Gelvo::HistoryRequestRec list[] = {
      {"SBER", 5, 10, 0, true, 1}, {"GAZP", 60, 20, 0, true, 2}, {"lkoh", 1440, 5, 0, true, 3}};
  ASSERT_EQ(gelvo->RequestHistoryList(list, 3), 1);
  ASSERT_TRUE(host.wait_for("history", 3, 20s));
  expect_history(1, 10, 5);
  expect_history(2, 20, 60);
  expect_history(3, 5, 1440);

  broker->must("compress gzip");
  gelvo->RequestHistory("GAZP", 1, 3000, 0, true, 4);
  ASSERT_TRUE(host.wait_for("history 4", 1, 20s));
  expect_history(4, 3000, 1);

  // A name the server does not know comes back as a search result.
  gelvo->RequestHistory("NOPE", 5, 10, 0, true, 5);
  ASSERT_TRUE(host.wait_for("search NOPE"));
  const auto requests = of_command(broker->received(), Gelvo::HISTORY_REQUEST);
  ASSERT_EQ(requests.size(), 5u);
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].request_id, i + 2);
}

class LossMidStream : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(LossMidStream, RecoversWithEveryPendingRequestAnsweredOnce) {
  const bool library_reconnects = GetParam();
  if (library_reconnects) {
    int interval = 1;
    gelvo->SetParam(Gelvo::PARAM_RECONNECT_INTERVAL, &interval);
  }
  ASSERT_NO_FATAL_FAILURE(connect());
  gelvo->SubscribeTrades("SBER");
  ASSERT_TRUE(host.wait_for("trade SBER", 3));

  // The answers are held back, then the stream breaks.
  broker->must("compress zlib");
  broker->must("hold");
  const Gelvo::HistoryRequestRec list[] = {
      {"SBER", 5, 50, 0, true, 11}, {"GAZP", 5, 60, 0, true, 12}, {"LKOH", 15, 70, 0, true, 13}};
  gelvo->RequestHistoryList(list, 3);
  ASSERT_TRUE(wait_received(Gelvo::HISTORY_REQUEST, 3));
  broker->must("reset");
  ASSERT_TRUE(host.wait_for("disconnected", 1, 20s));
  EXPECT_EQ(gelvo->GetState(), Gelvo::csDisconnected);

  if (!library_reconnects) {
    // What the host does after a loss: stop and start again.
    gelvo->Stop();
    gelvo->Start();
  }
  ASSERT_NO_FATAL_FAILURE(host.wait_for("authorization 1", 2, 30s));
  ASSERT_TRUE(host.wait_for("history", 3, 20s));
  ASSERT_TRUE(host.wait_for("trade SBER", 6));

  // One more answered request shows that nothing else is on its way.
  gelvo->RequestHistory("SBER", 5, 1, 0, true, 14);
  ASSERT_TRUE(host.wait_for("history 14", 1, 20s));
  expect_history(11, 50, 5);
  expect_history(12, 60, 5);
  expect_history(13, 70, 15);
  const auto requests = of_command(broker->received(), Gelvo::HISTORY_REQUEST);
  std::vector<std::uint32_t> ids;
  for (const auto& r : requests) ids.push_back(r.request_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 4, 2, 3, 4, 5}));
  EXPECT_EQ(broker->unknown_guids(), 0u) << "each request went with a session the server knew";
}

INSTANTIATE_TEST_SUITE_P(Host, LossMidStream, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Library, LossMidStream, ::testing::Values(true));

TEST_F(EndToEnd, AfterStopAndStartSubscriptionsResumeAndAPendingRequestIsAnsweredOnce) {
  ASSERT_NO_FATAL_FAILURE(connect());
  gelvo->SubscribeTrades("SBER");
  ASSERT_TRUE(host.wait_for("trade SBER", 3));

  // The answer is held back, and the host reconnects before it comes.
  broker->must("hold");
  gelvo->RequestHistory("SBER", 5, 40, 0, true, 21);
  ASSERT_TRUE(wait_received(Gelvo::HISTORY_REQUEST, 1));
  gelvo->SetCallBack(nullptr);
  gelvo->Stop();
  gelvo->SetCallBack(&host);
  ASSERT_NO_FATAL_FAILURE(connect(2));
  ASSERT_TRUE(host.wait_for("history 21", 1, 20s));
  // The broker pushes trades when subscribed: the new session was, without a new subscribe.
  ASSERT_TRUE(host.wait_for("trade SBER", 6));

  // One more answered request shows that nothing else is on its way.
  gelvo->RequestHistory("SBER", 5, 1, 0, true, 22);
  ASSERT_TRUE(host.wait_for("history 22", 1, 20s));
  expect_history(21, 40, 5);
  std::vector<std::uint32_t> ids;
  for (const auto& r : of_command(broker->received(), Gelvo::HISTORY_REQUEST)) ids.push_back(r.request_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 2, 3}));
  const auto subscribes = of_command(broker->received(), Gelvo::TRADES_SUBSCRIBE);
  ASSERT_EQ(subscribes.size(), 2u);
  EXPECT_NE(subscribes[0].guid, subscribes[1].guid);
  EXPECT_EQ(broker->unknown_guids(), 0u) << "each request went with a session the server knew";
}

TEST_F(EndToEnd, Windows1251NamesTravelAsUtf8) {
  const std::string cp1251 = "\xD1\xC1\xC5\xD0";
  const std::string utf8 = "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0";
  broker->must("instrument " + utf8 + " 2001 2 145");
  ASSERT_NO_FATAL_FAILURE(connect());
  gelvo->SubscribeTrades(cp1251.c_str());
  ASSERT_TRUE(host.wait_for("instrument " + cp1251 + " 2 2001 145"));
  ASSERT_TRUE(host.wait_for("trade " + cp1251, 3));
  const auto lookups = of_command(broker->received(), Gelvo::ISSUES_INFO);
  ASSERT_EQ(lookups.size(), 1u);
  pb::TAData::IssuesInfoList list;
  ASSERT_TRUE(list.ParseFromString(lookups[0].data));
  ASSERT_EQ(list.issues_size(), 1);
  EXPECT_EQ(list.issues(0).orvanecode(), utf8);

  pb::TAData::IssuesInfoList found;
  found.add_issues()->set_orvanecode(utf8);
  broker->packet(Gelvo::SEARCH_ISSUES, 0, found.SerializeAsString());
  ASSERT_TRUE(host.wait_for("search " + cp1251));
}

// A server that has dropped the session before its stream's end reaches the
// client refuses the requests posted meanwhile ("unknown guid"): the refusal
// ends the session, and the requests go again with the next session's guid and
// are answered once.
TEST_F(EndToEnd, RequestsTheServerRefusedForADroppedSessionAreAnsweredAfterTheNextLogin) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string dropped = broker->wait_session();
  broker->must("forget");
  const Gelvo::HistoryRequestRec list[] = {{"SBER", 5, 30, 0, true, 31}, {"GAZP", 5, 40, 0, true, 32}};
  gelvo->RequestHistoryList(list, 2);
  ASSERT_TRUE(host.wait_for("disconnected POST failed", 1, 20s));
  EXPECT_EQ(broker->unknown_guids(), 1u);

  gelvo->Stop();
  ASSERT_NO_FATAL_FAILURE(connect(2));
  ASSERT_TRUE(host.wait_for("history", 2, 20s));
  expect_history(31, 30, 5);
  expect_history(32, 40, 5);
  EXPECT_EQ(broker->unknown_guids(), 1u) << "one refusal ends the session";
  std::vector<std::uint32_t> refused, again;
  for (const auto& r : of_command(broker->received(), Gelvo::HISTORY_REQUEST))
    (r.guid == dropped ? refused : again).push_back(r.request_id);
  // The refused post held the list's name lookup, and those of its requests
  // that went in the same post; each is asked once more.
  EXPECT_EQ(again, (std::vector<std::uint32_t>{2, 3}));
  for (const std::uint32_t id : refused) EXPECT_EQ(std::count(again.begin(), again.end(), id), 1) << id;
}
