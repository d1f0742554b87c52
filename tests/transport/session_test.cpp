// The HTTP protobuf client against the fake broker: session, stream, upstream.

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "Common.pb.h"
#include "Transport.pb.h"
#include "broker_process.h"
#include "callback_recorder.h"
#include "common/base64.h"
#include "test_certificate.h"
#include "transport/CHTTPpbClient.h"

using namespace std::chrono_literals;
using transport_test::callback_recorder;
using state = callback_recorder::state;

namespace {

// Loopback must never go through a proxy of the environment.
struct direct_environment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "127.0.0.1,::1", 1);
  }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new direct_environment);

CHTTPpbClient::Timings test_timings() {
  CHTTPpbClient::Timings t;
  t.connect_wait = 5000ms;
  t.session_packet_deadline = 400ms;
  t.connect_timeout = 3000ms;
  t.receive_timeout = 60000ms;  // never reached: the failures under test come sooner
  t.retry_pause = 50ms;
  return t;
}

struct client_deleter {
  void operator()(CHTTPpbClient* c) const {
    c->Stop();
    c->Release();
  }
};
using client_ptr = std::unique_ptr<CHTTPpbClient, client_deleter>;

// One line of the stream or of an upstream body, CR LF included.
std::string line_of(unsigned cmd, unsigned request_id, const std::string* data) {
  pb::common::Packet p;
  p.set_cmd(cmd);
  p.set_request_id(request_id);
  if (data) p.set_data(*data);
  return orvane::Base64EncodeString(p.SerializeAsString()) + "\r\n";
}

std::size_t count_threads() {
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Threads whose system name begins with prefix; threads a thread starts
// inherit its name.
std::size_t count_threads_named(const std::string& prefix) {
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override { broker = std::make_unique<fakes::broker_process>(); }

  client_ptr make_client(const CHTTPpbClient::Timings& timings = test_timings()) {
    client_ptr c(new CHTTPpbClient(timings));
    c->SetURL(broker->url("broker").c_str());
    c->SetCallBack(&recorder);
    c->Start();
    return c;
  }

  // Connects and waits for the session packet; the session's guid.
  std::string connect(CHTTPpbClient& c) {
    c.Connect();
    EXPECT_TRUE(recorder.wait_states(1));
    EXPECT_EQ(recorder.states().at(0), state(hsOK, "OK"));
    return broker->wait_session();
  }

  std::unique_ptr<fakes::broker_process> broker;
  callback_recorder recorder;
};

}  // namespace

TEST_F(Session, SessionPacketComesFirstAndStartsTheSendThread) {
  auto c = make_client();
  const std::string guid = connect(*c);
  ASSERT_FALSE(guid.empty());
  EXPECT_TRUE(c->IsConnected());

  ASSERT_TRUE(recorder.wait_packets(1));
  const auto first = recorder.packets().at(0);
  EXPECT_EQ(first.cmd(), 243u);
  pb::common::Start start;
  ASSERT_TRUE(start.ParseFromString(first.data()));
  EXPECT_EQ(start.guid(), guid);

  const std::string payload("login\0bytes", 11);
  ASSERT_EQ(c->SendData(237, 1, payload.data(), static_cast<int>(payload.size())), 1);
  ASSERT_TRUE(broker->wait_packets(1));
  const auto got = broker->received().at(0);
  EXPECT_EQ(got.cmd, 237u);
  EXPECT_EQ(got.request_id, 1u);
  EXPECT_EQ(got.data, payload);
  EXPECT_EQ(got.guid, guid);
  EXPECT_EQ(got.rn, "1");

  // The brain answers the authorization on the stream.
  ASSERT_TRUE(recorder.wait_packets(2));
  EXPECT_EQ(recorder.packets().at(1).cmd(), 237u);

  const auto requests = broker->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/broker?command=start&ex_command=proto");
  EXPECT_EQ(requests[0].content_length, "0");
  EXPECT_EQ(requests[1].target, "/broker?command=POST&rn=1&guid=" + guid);
  EXPECT_EQ(requests[1].content_length, std::to_string(line_of(237, 1, &payload).size()));
  EXPECT_EQ(requests[1].body_size, line_of(237, 1, &payload).size());
  EXPECT_EQ(c->GetBytesOut(), static_cast<int>(requests[1].body_size));
}

TEST_F(Session, SendBeforeTheSessionPacketIsRefusedAndTheDeadlineEndsTheWait) {
  broker->must("mode no_session");
  auto c = make_client();
  c->Connect();
  ASSERT_TRUE(broker->wait_streams(1));
  EXPECT_EQ(c->SendData(237, 1, "x", 1), 0);
  EXPECT_EQ(c->SendData(237, 1, nullptr, 0), 0);
  ASSERT_TRUE(recorder.wait_states(1));
  EXPECT_EQ(recorder.states(), (std::vector<state>{{hsConnectError, "No GUID packet"}}));
  EXPECT_FALSE(c->IsConnected());
  EXPECT_TRUE(broker->received().empty());
}

TEST_F(Session, AnIdleStreamBringsTheBrokersEmptyLinesWhichAreSkipped) {
  auto c = make_client();
  connect(*c);
  ASSERT_TRUE(recorder.wait_packets(1));
  // Nothing is subscribed or asked: only the broker's empty lines arrive, every few seconds.
  const auto reads = recorder.traffic().size();
  ASSERT_TRUE(recorder.wait_traffic(reads + 1, std::chrono::seconds(30)));
  EXPECT_EQ(recorder.packets().size(), 1u);
  EXPECT_EQ(recorder.states().size(), 1u) << "the session goes on";
  EXPECT_TRUE(c->IsConnected());
}

TEST_F(Session, LinesAreJoinedAcrossReadsAndSplitWithinOne) {
  // A heartbeat read would pass for the half line's read.
  broker->must("heartbeat 0");
  auto c = make_client();
  connect(*c);
  ASSERT_TRUE(recorder.wait_packets(1));

  // Two lines and an empty one in a single write.
  broker->must("hold");
  broker->packet(222, 1, "one");
  broker->must("line");
  broker->packet(222, 2, "two");
  broker->must("flush");
  ASSERT_TRUE(recorder.wait_packets(3));

  // One line in two writes: nothing until its CR LF is in. A small one is
  // not reported as arriving (a stream of trades would count as answers).
  const auto reads = recorder.traffic().size();
  broker->must("half 222 3 " + std::string("7468726565"));  // "three"
  ASSERT_TRUE(recorder.wait_traffic(reads + 1));
  EXPECT_EQ(recorder.packets().size(), 3u);
  broker->must("rest");
  ASSERT_TRUE(recorder.wait_packets(4));
  EXPECT_TRUE(recorder.receiving().empty());

  // A large one: a read that ends inside it says how much of it is in.
  std::string large;
  for (std::size_t i = 0; i < CHTTPpbClient::kLargePacket * 2; ++i) large += "41";
  broker->must("half 222 3 " + large);
  ASSERT_TRUE(recorder.wait_receiving(1));
  EXPECT_EQ(recorder.packets().size(), 4u);
  for (const std::string& bytes : recorder.receiving()) EXPECT_GE(std::stoul(bytes), CHTTPpbClient::kLargePacket);
  broker->must("rest");
  ASSERT_TRUE(recorder.wait_packets(5));

  // A marker proves nothing else is pending.
  broker->packet(222, 4, "four");
  ASSERT_TRUE(recorder.wait_packets(6));
  const auto packets = recorder.packets();
  ASSERT_EQ(packets.size(), 6u);
  EXPECT_EQ(packets[1].data(), "one");
  EXPECT_EQ(packets[2].data(), "two");
  EXPECT_EQ(packets[3].data(), "three");
  EXPECT_EQ(packets[3].request_id(), 3u);
  EXPECT_EQ(packets[4].data(), std::string(CHTTPpbClient::kLargePacket * 2, 'A'));
  EXPECT_EQ(packets[5].data(), "four");

  // Every traffic report carries the received total that GetBytesIn gives.
  const auto traffic = recorder.traffic();
  const auto bytes_in = recorder.bytes_in_at_traffic();
  ASSERT_FALSE(traffic.empty());
  for (std::size_t i = 0; i < traffic.size(); ++i)
    EXPECT_EQ(traffic[i].substr(0, traffic[i].find(';')), std::to_string(bytes_in[i]));
  EXPECT_EQ(recorder.states().size(), 1u);
}

TEST_F(Session, BrokenStreamsEndTheSessionWithOneReport) {
  struct row {
    const char* mode;  // misbehaviour of the stream
    const char* then;  // command once the session is up, or ""
    bool session_first;
    state expected;
  };
  const row rows[] = {
      {"bad_first", "", false, {hsConnectError, "No GUID packet"}},
      {"status 404 Not Found", "", false, {hsHttpStatus, "404:Not Found"}},
      {"end_after_session", "", true, {hsRequestError, "InternetReadFile failed2"}},
      {"normal", "end", true, {hsRequestError, "InternetReadFile failed2"}},
      {"normal", "reset", true, {hsRequestError, "InternetQueryDataAvailable failed"}},
      {"reset_mid_line", "", true, {hsRequestError, "InternetQueryDataAvailable failed"}},
      {"huge_line 17825792", "", true, {hsRequestError, "Line too long"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode + std::string(" / ") + r.then);
    callback_recorder rec;
    broker->must(std::string("mode ") + r.mode);
    client_ptr c(new CHTTPpbClient(test_timings()));
    c->SetURL(broker->url("broker").c_str());
    c->SetCallBack(&rec);
    c->Start();
    c->Connect();
    if (*r.then) {
      ASSERT_TRUE(rec.wait_states(1));
      ASSERT_FALSE(broker->wait_session().empty());
      broker->must(r.then);
    }
    std::vector<state> expected;
    if (r.session_first) expected.push_back({hsOK, "OK"});
    expected.push_back(r.expected);
    ASSERT_TRUE(rec.wait_states(expected.size()));
    EXPECT_FALSE(c->IsConnected());

    // A fresh session afterwards proves that no second report was pending.
    c->Connect();
    expected.push_back({hsOK, "OK"});
    ASSERT_TRUE(rec.wait_states(expected.size()));
    EXPECT_EQ(rec.states(), expected);
    EXPECT_TRUE(c->IsConnected());
  }
}

TEST_F(Session, CompressedPayloadsAreInflated) {
  auto c = make_client();
  connect(*c);
  const std::string text(5000, 'z');
  broker->packet(222, 1, text, "zlib");
  broker->packet(222, 2, text + "g", "gzip");
  broker->packet(222, 3, text + "n", "none");
  // Marked compressed, but neither form: the bytes stay as they are.
  pb::common::Packet odd;
  odd.set_cmd(222);
  odd.set_request_id(4);
  odd.set_data("plain bytes");
  odd.set_arhived(true);
  broker->must("line " + orvane::Base64EncodeString(odd.SerializeAsString()));
  ASSERT_TRUE(recorder.wait_packets(5));
  const auto p = recorder.packets();
  EXPECT_EQ(p[1].data(), text);
  EXPECT_EQ(p[2].data(), text + "g");
  EXPECT_EQ(p[3].data(), text + "n");
  EXPECT_EQ(p[4].data(), "plain bytes");
}

TEST_F(Session, ZipBombIsRefusedAndTheSessionGoesOn) {
  broker->must("mode zip_bomb");
  auto c = make_client();
  connect(*c);
  broker->packet(222, 9, "after");
  // Inflating up to the limit takes a while on a loaded machine.
  ASSERT_TRUE(recorder.wait_packets(2, 240s));
  const auto p = recorder.packets();
  EXPECT_EQ(p[0].cmd(), 243u);
  EXPECT_EQ(p[1].data(), "after");
  EXPECT_EQ(recorder.states().size(), 1u);
  EXPECT_TRUE(c->IsConnected());
}

TEST_F(Session, PacketsQueuedDuringASlowPostTravelTogetherInOrder) {
  auto c = make_client();
  const std::string guid = connect(*c);
  broker->must("post_delay 400");
  const std::string a = "A", b = "B", cc = "C", d = "D";
  ASSERT_EQ(c->SendData(1, 1, a.data(), 1), 1);
  ASSERT_TRUE(broker->wait_packets(1));  // the first POST is in, its answer held back
  ASSERT_EQ(c->SendData(2, 2, b.data(), 1), 1);
  ASSERT_EQ(c->SendData(3, 3, cc.data(), 1), 1);
  ASSERT_EQ(c->SendData(4, 4, d.data(), 1), 1);
  ASSERT_TRUE(broker->wait_packets(4));

  const auto got = broker->received();
  ASSERT_EQ(got.size(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].cmd, i + 1);
    EXPECT_EQ(got[i].guid, guid);
    EXPECT_EQ(got[i].rn, "1") << "the post request is reused";
  }
  const auto requests = broker->requests();
  ASSERT_EQ(requests.size(), 3u);  // start and two POSTs
  EXPECT_EQ(requests[2].body_size, line_of(2, 2, &b).size() + line_of(3, 3, &cc).size() + line_of(4, 4, &d).size());
  EXPECT_EQ(requests[2].content_length, std::to_string(requests[2].body_size));
}

TEST_F(Session, RefusedPostEndsTheSession) {
  auto c = make_client();
  connect(*c);
  broker->must("post_status 500");
  ASSERT_EQ(c->SendData(237, 1, "x", 1), 1);
  ASSERT_TRUE(recorder.wait_states(2));
  EXPECT_EQ(recorder.states()[1], state(hsRequestError, "POST failed"));
  EXPECT_FALSE(c->IsConnected());
}

TEST_F(Session, GuidsThatCannotTravelInAQueryAreRefused) {
  struct row {
    std::string guid;
    bool accepted;
  };
  const row rows[] = {{std::string(127, 'g'), true},
                      {std::string(128, 'g'), false},
                      {"a&command=x", false},
                      {"with space", false},
                      {"Ab-9._~", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.guid);
    callback_recorder rec;
    broker->must("guid " + r.guid);
    client_ptr c(new CHTTPpbClient(test_timings()));
    c->SetURL(broker->url("broker").c_str());
    c->SetCallBack(&rec);
    c->Start();
    c->Connect();
    ASSERT_TRUE(rec.wait_states(1));
    EXPECT_EQ(rec.states()[0], r.accepted ? state(hsOK, "OK") : state(hsConnectError, "SetGUID failed"));
    if (!r.accepted) {
      EXPECT_TRUE(rec.packets().empty());
      EXPECT_EQ(c->SendData(1, 1, "x", 1), 0);
    }
  }
}

TEST_F(Session, SessionOpenFailures) {
  // Nobody listens.
  int closed_port;
  {
    fakes::broker_process gone;
    closed_port = gone.port();
  }
  {
    callback_recorder rec;
    client_ptr c(new CHTTPpbClient(test_timings()));
    c->SetURL(("http://127.0.0.1:" + std::to_string(closed_port) + "/broker").c_str());
    c->SetCallBack(&rec);
    c->Start();
    c->Connect();
    ASSERT_TRUE(rec.wait_states(1));
    EXPECT_EQ(rec.states()[0].first, hsConnectError);
    EXPECT_EQ(rec.states()[0].second.rfind("Error : ", 0), 0u) << rec.states()[0].second;
    // Not only curl's number: what failed, and where.
    EXPECT_NE(rec.states()[0].second.find("port " + std::to_string(closed_port)), std::string::npos)
        << rec.states()[0].second;
    EXPECT_FALSE(c->IsConnected());
  }
  // Headers that come later than the connect wait.
  {
    broker->must("mode delay_headers 30000");
    auto timings = test_timings();
    timings.connect_wait = 300ms;
    callback_recorder rec;
    client_ptr c(new CHTTPpbClient(timings));
    c->SetURL(broker->url("broker").c_str());
    c->SetCallBack(&rec);
    c->Start();
    const auto t0 = std::chrono::steady_clock::now();
    c->Connect();
    ASSERT_TRUE(rec.wait_states(1));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "the connect wait ends the attempt";
    EXPECT_EQ(rec.states()[0], state(hsConnectError, "Connection timed out"));
  }
}

// A session that opens just as the connect wait runs out: the wait cancels the
// request it was opened on, so the attempt has failed and says so, and no
// session is reported on a stream that can no longer read.
TEST_F(Session, ASessionOpenedAsTheConnectWaitRunsOutCountsAsTimedOut) {
  auto timings = test_timings();
  timings.connect_wait = 1000ms;
  client_ptr c(new CHTTPpbClient(timings));
  // The first session-open thread is still running when the wait ends.
  std::atomic<bool> first{true};
  c->SetOpenedHook([&first] {
    if (first.exchange(false)) std::this_thread::sleep_for(3000ms);
  });
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&recorder);
  c->Start();
  c->Connect();
  ASSERT_TRUE(recorder.wait_states(1));
  EXPECT_EQ(recorder.states().at(0), state(hsConnectError, "Connection timed out"));
  EXPECT_FALSE(c->IsConnected());
  std::this_thread::sleep_for(500ms);  // what a stream read on the cancelled request would report
  EXPECT_EQ(recorder.states().size(), 1u) << recorder.states().back().second;

  // The next attempt opens a session as usual.
  c->Connect();
  ASSERT_TRUE(recorder.wait_states(2));
  EXPECT_EQ(recorder.states().at(1), state(hsOK, "OK"));
  EXPECT_TRUE(c->IsConnected());
}

// Addresses of other schemes or with credentials are never connected to: no
// host named "file", "ftp" or by the user name is looked up, and the failure
// says why without the password. Nor is an address whose port libcurl would
// read otherwise than it is written: behind a '?' or '#', not plain digits.
TEST_F(Session, AddressesThatCannotBeUsedAreRefusedBeforeAnyLookup) {
  const std::string port = std::to_string(broker->port());
  const std::string addresses[] = {"file:///etc/passwd",
                                   "ftp://127.0.0.1:" + port + "/broker",
                                   "http://demo:S3cretPw@127.0.0.1:" + port + "/broker",
                                   "http://[::1/broker",
                                   "http://127.0.0.2#.127.0.0.1:" + port + "/broker",
                                   "http://127.0.0.2?.127.0.0.1:" + port + "/broker",
                                   "http://127.0.0.1:+" + port + "/broker",
                                   "http://127.0.0.1:-1/broker",
                                   "http://127.0.0.1:" + port + ":99999/broker",
                                   "http://127.0.0.1:1e5/broker",
                                   "http:127.0.0.1:" + port + "/broker",
                                   "http://demo:S3cretPw%40127.0.0.1:" + port + "/broker"};
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    callback_recorder rec;
    client_ptr c(new CHTTPpbClient(test_timings()));
    c->SetURL(address.c_str());
    c->SetCallBack(&rec);
    c->Start();
    c->Connect();
    ASSERT_TRUE(rec.wait_states(1));
    EXPECT_EQ(rec.states()[0].first, hsConnectError);
    EXPECT_EQ(rec.states()[0].second.rfind("Cannot connect: ", 0), 0u) << rec.states()[0].second;
    EXPECT_EQ(rec.states()[0].second.find("S3cretPw"), std::string::npos);
  }
  EXPECT_TRUE(broker->requests().empty());

  // An address given afterwards by its parts is used again.
  callback_recorder rec;
  client_ptr c(new CHTTPpbClient(test_timings()));
  c->SetURL("ftp://x/y");
  c->SetServer("127.0.0.1");
  c->SetPort(broker->port());
  c->SetPath("broker");
  c->SetCallBack(&rec);
  c->Start();
  c->Connect();
  ASSERT_TRUE(rec.wait_states(1));
  EXPECT_EQ(rec.states()[0], state(hsOK, "OK"));
}

// Whether this machine's loopback has an IPv6 address.
static bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

TEST_F(Session, AnIpv6LiteralAddressConnects) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  fakes::broker_process::options options;
  options.ipv6 = true;
  fakes::broker_process six(options);
  ASSERT_EQ(six.url("broker").rfind("http://[::1]:", 0), 0u);
  callback_recorder rec;
  client_ptr c(new CHTTPpbClient(test_timings()));
  c->SetURL(six.url("broker").c_str());
  c->SetCallBack(&rec);
  c->Start();
  c->Connect();
  ASSERT_TRUE(rec.wait_states(1));
  EXPECT_EQ(rec.states()[0], state(hsOK, "OK"));
}

TEST_F(Session, ProxyAskingForCredentialsGetsThemOnce) {
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    fakes::broker_process proxy(fakes::broker_process::options{"", "", "user", "secret"});
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    callback_recorder rec;
    {
      client_ptr c(new CHTTPpbClient(test_timings()));
      c->SetURL("http://broker.test:8080/broker");
      c->SetProxy("user", right ? "secret" : "wrong");
      c->SetCallBack(&rec);
      c->Start();
      c->Connect();
      ASSERT_TRUE(rec.wait_states(1));
      EXPECT_EQ(rec.states()[0],
                right ? state(hsOK, "OK") : state(hsConnectError, "Proxy Authorization failed"));
    }
    unsetenv("http_proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].status, 407);
    EXPECT_EQ(requests[0].proxy_authorization, "-");
    EXPECT_EQ(requests[1].target, "http://broker.test:8080/broker?command=start&ex_command=proto");
    EXPECT_EQ(requests[1].status, right ? 200 : 407);
    EXPECT_EQ(requests[1].proxy_authorization,
              "Basic " + orvane::Base64EncodeString(right ? "user:secret" : "user:wrong"));
  }
}

TEST_F(Session, TlsNeedsTheCertificatesAuthority) {
  fakes::test_certificate cert;
  fakes::broker_process secure(fakes::broker_process::options{cert.certificate, cert.key, "", ""});
  for (bool with_ca : {false, true}) {
    SCOPED_TRACE(with_ca ? "with the CA file" : "without it");
    callback_recorder rec;
    client_ptr c(new CHTTPpbClient(test_timings()));
    c->SetURL(secure.url("broker").c_str());
    if (with_ca) c->SetCaFile(cert.certificate);
    c->SetCallBack(&rec);
    c->Start();
    c->Connect();
    ASSERT_TRUE(rec.wait_states(1));
    if (with_ca) {
      EXPECT_EQ(rec.states()[0], state(hsOK, "OK"));
    } else {
      EXPECT_EQ(rec.states()[0].first, hsConnectError);
    }
  }
}

TEST_F(Session, DisconnectAndStopReturnPromptlyDuringABlockedRead) {
  const auto threads_before = count_threads();
  {
    auto c = make_client();
    connect(*c);
    ASSERT_TRUE(recorder.wait_packets(1));
    // The command thread now waits in the stream read.
    auto t0 = std::chrono::steady_clock::now();
    c->Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_FALSE(c->IsConnected());
    EXPECT_EQ(c->SendData(1, 1, "x", 1), 0);

    c->Connect();  // a second session on the same client
    ASSERT_TRUE(recorder.wait_states(2));
    EXPECT_EQ(recorder.states(), (std::vector<state>{{hsOK, "OK"}, {hsOK, "OK"}}))
        << "a requested disconnect is no failure";
    t0 = std::chrono::steady_clock::now();
    c->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_FALSE(c->IsConnected());
  }
  EXPECT_EQ(count_threads(), threads_before);
}

TEST_F(Session, DisconnectDoesNotWaitForAPostTheServerHolds) {
  auto c = make_client();
  connect(*c);
  broker->must("post_delay 30000");
  ASSERT_EQ(c->SendData(237, 1, "x", 1), 1);
  ASSERT_TRUE(broker->wait_packets(1));  // the send thread now waits for the answer
  const auto t0 = std::chrono::steady_clock::now();
  c->Disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(recorder.states(), (std::vector<state>{{hsOK, "OK"}}));
}

TEST_F(Session, OtherTransportModeDoesNothing) {
  auto c = make_client();
  ASSERT_EQ(c->SetTransport(2), 1);
  c->Connect();
  // The attempt opens nothing and fails like any other.
  ASSERT_TRUE(recorder.wait_states(1));
  EXPECT_EQ(recorder.states()[0].first, hsConnectError);
  EXPECT_TRUE(broker->requests().empty());
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(c->SendData(1, 1, "x", 1), 0);

  ASSERT_EQ(c->SetTransport(1), 1);
  c->Connect();
  ASSERT_TRUE(recorder.wait_states(2));
  EXPECT_EQ(recorder.states()[1], state(hsOK, "OK"));
  EXPECT_EQ(c->SetTransport(2), 0) << "refused while connected";
}

TEST_F(Session, ExportedFactoryMakesAClient) {
  IHTTPpbClient* c = NewHTTPpbClient();
  ASSERT_NE(c, nullptr);
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&recorder);
  c->Start();
  c->Connect();
  ASSERT_TRUE(recorder.wait_states(1));
  EXPECT_EQ(recorder.states()[0], state(hsOK, "OK"));
  c->Stop();
  c->Release();
}

TEST_F(Session, ALineThatDoesNotParseIsDroppedOnceTheSessionIsUp) {
  broker->must("mode bad_base64");
  auto c = make_client();
  connect(*c);
  broker->must("line bm90IGEgcGFja2V0");  // base64, but of no packet
  broker->packet(222, 5, "after");
  ASSERT_TRUE(recorder.wait_packets(2));
  EXPECT_EQ(recorder.packets()[1].data(), "after");
  EXPECT_EQ(recorder.states().size(), 1u);
  EXPECT_TRUE(c->IsConnected());
}

TEST_F(Session, ReleaseWithoutStopWhileStreaming) {
  CHTTPpbClient* c = new CHTTPpbClient(test_timings());
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&recorder);
  c->Start();
  c->Connect();
  ASSERT_TRUE(recorder.wait_states(1));
  ASSERT_EQ(c->SendData(1, 1, "x", 1), 1);
  const auto t0 = std::chrono::steady_clock::now();
  c->Release();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

namespace {

// Disconnects from inside the status callback when the session reports "OK".
class disconnect_on_ok final : public IHTTPpbCallBack {
 public:
  int HTTPpbMessage(IHTTPpbClient* client, pb::common::Packet* packet) override {
    return recorder.HTTPpbMessage(client, packet);
  }
  int HTTPpbState(IHTTPpbClient* client, int code, const char* text) override {
    recorder.HTTPpbState(client, code, text);
    if (code == hsOK && armed.exchange(false)) {
      client->Disconnect();
      disconnected.set_value();
    }
    return 1;
  }
  callback_recorder recorder;
  std::atomic<bool> armed{true};
  std::promise<void> disconnected;
};

}  // namespace

TEST_F(Session, DisconnectFromTheOkReportIsNoFailure) {
  disconnect_on_ok callback;
  client_ptr c(new CHTTPpbClient(test_timings()));
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&callback);
  c->Start();
  c->Connect();
  ASSERT_EQ(callback.disconnected.get_future().wait_for(60s), std::future_status::ready);
  // A later session shows whether a failure was reported for the closed one.
  c->Connect();
  ASSERT_TRUE(callback.recorder.wait_states(2));
  EXPECT_EQ(callback.recorder.states(), (std::vector<state>{{hsOK, "OK"}, {hsOK, "OK"}}));
  EXPECT_TRUE(c->IsConnected());
}

namespace {

// Releases the client from inside its callback for the first data packet, as a host may.
class release_on_data final : public IHTTPpbCallBack {
 public:
  int HTTPpbMessage(IHTTPpbClient* client, pb::common::Packet* packet) override {
    if (released.load()) {
      ++late_calls;
    } else if (packet->cmd() == 222) {
      released.store(true);
      client->Release();
      done.set_value();
    }
    return 1;
  }
  int HTTPpbState(IHTTPpbClient*, int code, const char*) override {
    if (released.load()) ++late_calls;
    if (code == hsOK) ok.set_value();
    return 1;
  }
  std::atomic<bool> released{false};
  std::atomic<int> late_calls{0};
  std::promise<void> ok, done;
};

}  // namespace

TEST_F(Session, ReleaseFromInsideTheCallbackFinishesAfterTheCallbackReturns) {
  const auto threads_before = count_threads_named("HTTPpb_");
  release_on_data callback;
  auto* c = new CHTTPpbClient(test_timings());
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&callback);
  c->Start();
  c->Connect();
  ASSERT_EQ(callback.ok.get_future().wait_for(60s), std::future_status::ready);
  // Lines behind the first one keep the command thread working in the object
  // after the releasing callback has returned.
  broker->must("hold");
  for (unsigned i = 1; i <= 50; ++i) broker->packet(222, i, "data");
  broker->must("flush");
  ASSERT_EQ(callback.done.get_future().wait_for(60s), std::future_status::ready);

  // The client ends by itself: its threads, and the one that destroys it
  // (started from the command thread, so named like it), go away.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (count_threads_named("HTTPpb_") > threads_before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_LE(count_threads_named("HTTPpb_"), threads_before);
  EXPECT_EQ(callback.late_calls.load(), 0) << "no callback after Release";
}

namespace {

// Holds the command thread inside the second "OK" report until opened.
class hold_second_ok final : public IHTTPpbCallBack {
 public:
  int HTTPpbMessage(IHTTPpbClient* client, pb::common::Packet* packet) override {
    return recorder.HTTPpbMessage(client, packet);
  }
  int HTTPpbState(IHTTPpbClient* client, int code, const char* text) override {
    recorder.HTTPpbState(client, code, text);
    if (code == hsOK && ++oks == 2) {
      held.set_value();
      (void)release.wait_for(60s);
    }
    return 1;
  }
  callback_recorder recorder;
  std::atomic<int> oks{0};
  std::promise<void> held;
  std::shared_future<void> release;
};

}  // namespace

TEST_F(Session, SessionStartedWhileAnotherThreadClosesTheLastOneGetsItsSendThread) {
  hold_second_ok callback;
  std::promise<void> open_gate;
  callback.release = open_gate.get_future().share();
  auto held = callback.held.get_future();

  client_ptr c(new CHTTPpbClient(test_timings()));
  std::atomic<std::thread::id> closer{};
  // The closing thread, between marking the session closed and stopping its
  // threads, lets the next session come up and report "OK".
  c->SetClosingHook([&] {
    if (std::this_thread::get_id() != closer.load()) return;
    closer.store(std::thread::id());
    c->Connect();
    (void)held.wait_for(60s);
  });
  c->SetURL(broker->url("broker").c_str());
  c->SetCallBack(&callback);
  c->Start();
  c->Connect();
  ASSERT_TRUE(callback.recorder.wait_states(1));
  const std::string first = broker->wait_session();
  ASSERT_EQ(c->SendData(237, 1, "1", 1), 1);
  ASSERT_TRUE(broker->wait_packets(1));  // the first session's send thread runs

  std::thread closing([&] {
    closer.store(std::this_thread::get_id());
    c->Disconnect();
  });
  closing.join();
  // Posted behind the Disconnect's close while the command thread is held:
  // only this last command runs, so the second session stays up.
  c->Connect();
  open_gate.set_value();

  ASSERT_TRUE(callback.recorder.wait_states(2));
  EXPECT_EQ(callback.recorder.states(), (std::vector<state>{{hsOK, "OK"}, {hsOK, "OK"}}));
  const std::string second = broker->wait_session();
  ASSERT_NE(second, first);
  ASSERT_TRUE(c->IsConnected());
  ASSERT_EQ(c->SendData(237, 2, "2", 1), 1);
  ASSERT_TRUE(broker->wait_packets(2, 20s)) << "the second session has no send thread";
  EXPECT_EQ(broker->received().at(1).guid, second);
  EXPECT_EQ(broker->received().at(1).request_id, 2u);
}
