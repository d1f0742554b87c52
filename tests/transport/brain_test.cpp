// The fake broker's scripted answers, as later tests of the API rely on them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Authorization.pb.h"
#include "TAData.pb.h"
#include "broker_process.h"
#include "callback_recorder.h"
#include "platform/http/address.h"
#include "platform/http/request.h"
#include "transport/CHTTPpbClient.h"

using namespace std::chrono_literals;
using transport_test::callback_recorder;

namespace {

struct direct_environment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    setenv("no_proxy", "127.0.0.1", 1);
  }
};
// Registered during static initialisation; the test framework owns and deletes the environment.
const auto* const env = ::testing::AddGlobalTestEnvironment(new direct_environment);

class Brain : public ::testing::Test {
 protected:
  // Each test starts with a connected client whose first packet, the session packet, has already
  // arrived; seen starts at 1 to account for it.
  void SetUp() override {
    CHTTPpbClient::Timings t;
    t.connect_wait = 5000ms;
    client = new CHTTPpbClient(t);
    client->SetURL(broker.url("broker").c_str());
    client->SetCallBack(&recorder);
    client->Start();
    client->Connect();
    ASSERT_TRUE(recorder.wait_packets(1));  // the session packet
  }
  void TearDown() override {
    client->Stop();
    // Stop comes before Release, in that order.
    client->Release();
  }

  // The next packet the broker streams.
  pb::common::Packet next() {
    // Waits until seen packets have arrived; on timeout it returns an empty Packet, whose zero
    // fields fail the caller's checks instead of reading past the list.
    ++seen;
    EXPECT_TRUE(recorder.wait_packets(seen));
    auto packets = recorder.packets();
    return packets.size() >= seen ? packets[seen - 1] : pb::common::Packet();
  }

  fakes::broker_process broker;
  callback_recorder recorder;
  CHTTPpbClient* client = nullptr;
  std::size_t seen = 1;
};

}  // namespace

TEST_F(Brain, AnswersLoginLookupSubscriptionsAndHistory) {
  broker.must("auth 3");
  pb::common::AuthorizationRequest login;
  login.set_login("user");
  login.set_password("0123456789ABCDEF0123456789ABCDEF");
  login.set_type(5);
  ASSERT_EQ(client->Send(237, 1, &login), 1);
  auto p = next();
  EXPECT_EQ(p.cmd(), 237u);
  pb::common::AuthorizationAnswer answer;
  ASSERT_TRUE(answer.ParseFromString(p.data()));
  EXPECT_EQ(answer.status(), pb::common::AuthorizationAnswer::AUTHORIZATION_DENIED);

  // The lookup answer carries this script's values: code NEWCO, id 4242, dcpl 3, win_timezone 17.
  broker.must("instrument NEWCO 4242 3 17");
  pb::TAData::IssuesInfoList lookup;
  lookup.add_issues()->set_orvanecode("newco");
  lookup.add_issues()->set_orvane_id(1001);
  lookup.add_issues()->set_orvanecode("NOSUCH");
  ASSERT_EQ(client->Send(232, 1, &lookup), 1);
  p = next();
  EXPECT_EQ(p.cmd(), 232u);
  pb::TAData::IssuesInfoList bound;
  ASSERT_TRUE(bound.ParseFromString(p.data()));
  // Three issues asked for, two answered: newco matched case-insensitively, id 1001 came back as
  // SBER, and NOSUCH was left out.
  ASSERT_EQ(bound.issues_size(), 2);
  EXPECT_EQ(bound.issues(0).orvane_id(), 4242u);
  EXPECT_EQ(bound.issues(0).orvanecode(), "NEWCO");
  EXPECT_EQ(bound.issues(0).dcpl(), 3u);
  EXPECT_EQ(bound.issues(0).win_timezone(), 17u);
  EXPECT_EQ(bound.issues(1).orvanecode(), "SBER");

  pb::TAData::IssuesInfoList ids;
  ids.add_issues()->set_orvane_id(4242);
  // The same id list is asked for with 2012 and then 2001; both answers come as Group messages,
  // trades for the first and quotes for the second.
  ASSERT_EQ(client->Send(2012, 1, &ids), 1);
  p = next();
  pb::TAData::Group trades;
  ASSERT_EQ(p.cmd(), 222u);
  ASSERT_TRUE(trades.ParseFromString(p.data()));
  ASSERT_EQ(trades.trades_size(), 1);
  EXPECT_EQ(trades.trades(0).orvane_id(), 4242u);
  EXPECT_EQ(trades.trades(0).trades_size(), 3);

  ASSERT_EQ(client->Send(2001, 1, &ids), 1);
  p = next();
  pb::TAData::Group quotes;
  ASSERT_TRUE(quotes.ParseFromString(p.data()));
  ASSERT_EQ(quotes.quotes_size(), 1);
  EXPECT_EQ(quotes.quotes(0).orvane_id(), 4242u);

  // The broker compresses each history answer in the given form; parsing p.data() works only if
  // the transport inflated it.
  for (const char* form : {"gzip", "zlib", "none"}) {
    SCOPED_TRACE(form);
    broker.must(std::string("compress ") + form);
    broker.must("history_end 1700000000");
    pb::TAData::HistoryRequestList history;
    auto* r = history.add_requests();
    r->set_issuename("newco");
    r->set_candleperiod(5);
    r->set_maxcandlecount(10);
    r->set_timefrom(0);
    r->set_backward(true);
    ASSERT_EQ(client->Send(2015, 7, &history), 1);
    p = next();
    EXPECT_EQ(p.cmd(), 222u);
    EXPECT_EQ(p.request_id(), 7u);
    pb::TAData::Group group;
    ASSERT_TRUE(group.ParseFromString(p.data())) << "inflated by the transport";
    ASSERT_EQ(group.ta_size(), 1);
    EXPECT_EQ(group.ta(0).req_number(), 7u);
    ASSERT_EQ(group.ta(0).candles_size(), 10);
    // Newest first.
    EXPECT_EQ(group.ta(0).candles(0).date(), 1700000000u - 1700000000u % 300);
    EXPECT_EQ(group.ta(0).candles(0).date() - group.ta(0).candles(1).date(), 300u);
  }

  pb::TAData::HistoryRequestList unknown;
  auto* u = unknown.add_requests();
  u->set_issuename("NOSUCH");
  u->set_candleperiod(1);
  // A history request for an unknown name is answered with 2016, an issue list naming it.
  ASSERT_EQ(client->Send(2015, 8, &unknown), 1);
  p = next();
  EXPECT_EQ(p.cmd(), 2016u);
  pb::TAData::IssuesInfoList search;
  ASSERT_TRUE(search.ParseFromString(p.data()));
  ASSERT_EQ(search.issues_size(), 1);
  EXPECT_EQ(search.issues(0).orvanecode(), "NOSUCH");
}

// A broker that loses requests: every Nth history request, known name or not,
// gets no packet at all, while the others are answered in their order.
TEST_F(Brain, LeavesEveryNthHistoryRequestUnanswered) {
  // With 3, the third and sixth requests, ids 13 and 16, get no answer.
  broker.must("history_unanswered 3");
  const auto request = [&](const char* name, unsigned id) {
    pb::TAData::HistoryRequestList list;
    auto* r = list.add_requests();
    r->set_issuename(name);
    r->set_candleperiod(1440);
    r->set_maxcandlecount(2);
    return client->Send(2015, id, &list) == 1;
  };
  const char* names[] = {"SBER", "NOSUCH", "GAZP", "LKOH", "SBER", "NOSUCH"};
  for (unsigned i = 0; i < 6; ++i) ASSERT_TRUE(request(names[i], 11 + i));
  ASSERT_TRUE(broker.wait_packets(6));
  // The rule is turned off only after the broker wait on six returns, so the six requests stay
  // under the every-third rule.
  broker.must("history_unanswered 0");
  // Answers come in order and lost ones never do, so reading up to id 99 collects exactly the
  // answered requests; the size guard ends the loop if 99 never arrives.
  ASSERT_TRUE(request("GAZP", 99));
  std::vector<std::pair<unsigned, unsigned>> answered;  // request id, command
  for (;;) {
    const auto p = next();
    answered.emplace_back(p.request_id(), p.cmd());
    if (p.request_id() == 99 || answered.size() > 6) break;
  }
  EXPECT_EQ(answered, (std::vector<std::pair<unsigned, unsigned>>{
                          {11, 222}, {12, 2016}, {14, 222}, {15, 222}, {99, 222}}));
  // The broker's own record of them.
  std::vector<std::string> record;
  for (const auto& r : broker.history_requests())
    record.push_back(std::to_string(r.request_id) + " " + r.name + (r.answered ? "" : " lost"));
  EXPECT_EQ(record, (std::vector<std::string>{"11 SBER", "12 NOSUCH", "13 GAZP lost", "14 LKOH", "15 SBER",
                                              "16 NOSUCH lost", "99 GAZP"}));
}

// A session is known from its session packet on, as a real server's is: a
// client that posts the moment it reads the packet is answered. A post that
// names no live session is refused with 403 "unknown guid" and counted, which
// later tests read.
TEST_F(Brain, TakesAPostOnItsSessionAtOnceAndRefusesOneNamingNoLiveSession) {
  pb::common::Start first;
  // The first session's guid is kept for the raw post at the end, sent after that session has
  // ended.
  ASSERT_TRUE(first.ParseFromString(recorder.packets().at(0).data()));
  // The next stream writes nothing after its session packet until a post names it.
  broker.must("session_waits_for_post 1");
  broker.must("end");
  ASSERT_TRUE(recorder.wait_states(2));  // "OK", then the end
  // Reconnecting opens the stream scripted above, which waits for a post before writing anything
  // after its session packet.
  client->Connect();
  ASSERT_EQ(next().cmd(), 243u);
  pb::common::AuthorizationRequest login;
  login.set_login("user");
  ASSERT_EQ(client->Send(237, 1, &login), 1);
  // An answer here shows the broker took the post on the new session as soon as its session packet
  // was read.
  EXPECT_EQ(next().cmd(), 237u) << "the login is answered";
  EXPECT_EQ(broker.unknown_guids(), 0u);

  namespace http = lumero::platform::http;
  http::settings settings;
  settings.proxy = "";
  const http::parsed_address where = http::parse_address(broker.url("broker"));
  // Names the first session, which ended with "end", so no live session has this guid.
  http::request post(settings, "POST", {where.where, "broker?command=POST&rn=1&guid=" + first.guid()});
  ASSERT_TRUE(post.send({}, "")) << post.error_text();
  EXPECT_EQ(post.status(), 403);
  std::string body(64, '\0');
  // Reads at most 64 bytes when any are available and trims the body to the count read.
  body.resize(post.available() > 0 ? post.read(body.data(), body.size()) : 0);
  EXPECT_EQ(body, "unknown guid");
  EXPECT_EQ(broker.unknown_guids(), 1u);
  // The last request in the broker's log is this post, recorded with its 403.
  EXPECT_EQ(broker.requests().back().status, 403);
}
