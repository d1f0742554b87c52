// The blocking request layer against a local HTTP(S) server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "http_server.h"
#include "platform/http/request.h"
#include "platform/http/session.h"
#include "test_certificate.h"
#include "utf8_locale.h"

namespace http = lumero::platform::http;
using namespace std::chrono_literals;

namespace {

using fakes::http::recording_server;

// A latch the server thread waits on, released by the test.
struct gate {
  std::mutex m;
  std::condition_variable cv;
  // Once set it is never cleared, so after release every later wait returns true at once.
  bool open = false;
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  // Waits while the connection lives; false when the server stops first.
  bool wait(fakes::http::connection& c) {
    std::unique_lock l(m);
    while (!open) {
      if (c.stopping()) return false;
      // The wait is bounded at 20 ms so that a server shutting down, seen through c.stopping(),
      // ends the wait even when release is never called. Without the bound, a test that never
      // releases its gate would leave the server thread blocked for good.
      cv.wait_for(l, 20ms);
    }
    return true;
  }
};

// Settings shared by every test, with timeouts of 2 s to connect and 5 s to receive, so a hung
// request fails its test within seconds rather than stalling the run.
http::settings fast_settings() {
  http::settings s;
  s.user_agent = "Test agent/1.0";
  s.connect_timeout = 2000ms;
  s.receive_timeout = 5000ms;
  s.proxy = "";  // never the environment's proxy on 127.0.0.1
  return s;
}

// Builds a loopback target for the plain server. The object defaults to a path with a query, so
// the request line carries both parts. The TLS test below passes true as address_of's first
// argument instead.
http::target local(int port, std::string object = "/path?x=1") {
  return http::target{http::address_of(false, "127.0.0.1", port).where, std::move(object)};
}

// Reads the whole body, or until a failure; the bytes read.
std::string read_all(http::request& r, long* last = nullptr) {
  std::string out;
  char buf[4096];
  for (;;) {
    long n = r.available();
    if (last) *last = n;
    // available() is the count of bytes ready. A result of 0 marks the end of the body, and a
    // negative one marks a failure, such as -1 after a receive timeout. Both end the loop, and the
    // caller tells them apart through last.
    if (n <= 0) return out;
    // read may return fewer bytes than are available when more than 4096 are ready, and the loop
    // simply asks again.
    std::size_t got = r.read(buf, sizeof buf);
    out.append(buf, got);
  }
}

// Answers 200 with the given body; the request's contents are ignored.
bool ok_body(const fakes::http::request&, fakes::http::connection& c, std::string_view body) {
  c.write(fakes::http::simple_response(200, "OK", body));
  return true;
}

}  // namespace

TEST(HttpRequest, PostSendsBodyWithLengthAndReadsTheAnswer) {
  recording_server srv([](auto& r, auto& c) { return ok_body(r, c, "answer"); });
  http::session session(fast_settings());
  // The first body has CRLFs inside it, and the second is empty, so a Content-length of 0 is also
  // sent and checked.
  for (std::string body : {std::string("line1\r\nline2\r\n"), std::string()}) {
    auto req = session.open("POST", local(srv.port(), "start?command=start"));
    ASSERT_TRUE(req->send({"Content-length: " + std::to_string(body.size())}, body)) << req->error_text();
    EXPECT_EQ(req->status(), 200);
    EXPECT_EQ(req->reason(), "OK");
    // It starts at 99, so the check below shows that read_all's last available() call returned
    // exactly 0 at the end of the body.
    long last = 99;
    EXPECT_EQ(read_all(*req, &last), "answer");
    EXPECT_EQ(last, 0);
    EXPECT_EQ(req->error(), http::error_none);

    const auto seen = srv.seen().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/start?command=start");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(seen.header("User-Agent"), "Test agent/1.0");
    // No Expect header is sent, so the body follows the headers without waiting for an interim
    // answer.
    EXPECT_FALSE(seen.header("Expect").has_value());
  }
}

TEST(HttpRequest, ErrorStatusAndRedirectAreAnswersNotFailures) {
  struct row {
    int code;
    const char* reason;
  };
  for (row r : {row{404, "Not Found"}, row{302, "Found"}, row{500, "Internal Server Error"}}) {
    recording_server srv([r](auto&, auto& c) {
      // Every status carries a Location header, even the non-redirects. The single recorded
      // request below then shows that the 302 is handed back as it is rather than followed.
      c.write(fakes::http::simple_response(r.code, r.reason, "body text", {"Location: http://127.0.0.1:1/x"}));
      return true;
    });
    http::session session(fast_settings());
    auto req = session.open("POST", local(srv.port()));
    // send reports true because an answer came back with headers, whatever its status.
    ASSERT_TRUE(req->send({}, ""));
    EXPECT_EQ(req->status(), r.code);
    EXPECT_EQ(req->reason(), r.reason);
    EXPECT_EQ(read_all(*req), "body text");
    EXPECT_EQ(srv.seen().size(), 1u) << "no redirect is followed";
  }
}

TEST(HttpRequest, SendReturnsAtTheHeadersWhileTheBodyStreams) {
  gate more;
  recording_server srv([&](auto&, auto& c) {
    c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
    c.write(fakes::http::chunk("first"));
    // The rest of the body is held until the test releases the gate, so the client can have only
    // the first chunk.
    if (!more.wait(c)) return false;
    c.write(fakes::http::chunk("second"));
    c.write(fakes::http::chunk(""));
    return true;
  });
  http::session session(fast_settings());
  auto req = session.open("POST", local(srv.port()));
  ASSERT_TRUE(req->send({}, ""));
  // send has returned after the headers, and exactly the 5 bytes of "first" are ready.
  ASSERT_EQ(req->available(), 5);
  char buf[16];
  ASSERT_EQ(req->read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "first");
  // With a 30 ms bound and nothing arriving, available returns still_waiting rather than a
  // failure, and the request's error stays error_none.
  EXPECT_EQ(req->available(30ms), http::request::still_waiting);
  EXPECT_EQ(req->error(), http::error_none);
  more.release();
  EXPECT_EQ(read_all(*req), "second");
}

TEST(HttpRequest, SendsAgainOnTheSameConnection) {
  std::atomic<int> answers{0};
  // answers counts the responses, so the three sends must be answered "1", "2" and "3" in order.
  recording_server srv([&](auto&, auto& c) { return ok_body({}, c, std::to_string(++answers)); });
  http::session session(fast_settings());
  auto req = session.open("POST", local(srv.port(), "p?command=POST&rn=1"));
  for (int i = 1; i <= 3; ++i) {
    std::string body = "batch " + std::to_string(i);
    ASSERT_TRUE(req->send({}, body));
    // Each answer is read to its end before the next send on the same request object.
    EXPECT_EQ(read_all(*req), std::to_string(i));
    EXPECT_EQ(srv.seen().back().body, body);
  }
}

TEST(HttpRequest, LargeBodyPassesThroughASmallBuffer) {
  // 3 * 1024 * 1024 is 3145728, a multiple of 4096. The extra 7 bytes leave a short final read.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // The i / 4096 term shifts the pattern in each 4096-byte block. A block that is repeated or
  // dropped therefore changes the content and fails the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 4096);
  recording_server srv([&](auto& r, auto& c) { return ok_body(r, c, big); });
  auto settings = fast_settings();
  settings.receive_buffer = 1;  // raised to the layer's minimum
  http::session session(settings);
  auto req = session.open("GET", local(srv.port()));
  ASSERT_TRUE(req->send({}, ""));
  EXPECT_EQ(srv.seen().back().method, "GET");
  const std::string got = read_all(*req);
  ASSERT_EQ(got.size(), big.size());
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing two 3 MiB strings when they
  // differ.
  EXPECT_TRUE(got == big);
}

TEST(HttpRequest, ReceiveTimeoutEndsAQuietRequest) {
  // The gate is never released. Each server thread leaves through c.stopping() when its srv is
  // destroyed at the end of its loop pass.
  gate never;
  // Headers that never come, and a body that stops.
  for (bool headers : {false, true}) {
    recording_server srv([&](auto&, auto& c) {
      if (headers) {
        c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
        c.write(fakes::http::chunk("x"));
      }
      never.wait(c);
      return false;
    });
    auto settings = fast_settings();
    // With the gate shut, the 300 ms receive timeout is the only way out of either case.
    settings.receive_timeout = 300ms;
    http::session session(settings);
    auto req = session.open("POST", local(srv.port()));
    if (!headers) {
      // When no headers arrive, send itself times out and returns false.
      EXPECT_FALSE(req->send({}, ""));
    } else {
      ASSERT_TRUE(req->send({}, ""));
      long last = 0;
      EXPECT_EQ(read_all(*req, &last), "x");
      // After "x" the stalled body makes available return -1 once the timeout elapses.
      EXPECT_EQ(last, -1);
    }
    EXPECT_EQ(req->error(), http::error_timeout);
  }
}

TEST(HttpRequest, ConnectionRefusedFails) {
  int port;
  {
    // The server lives only within this block, so its port no longer accepts connections when the
    // request connects.
    recording_server gone([](auto& r, auto& c) { return ok_body(r, c, ""); });
    port = gone.port();
  }
  http::session session(fast_settings());
  auto req = session.open("POST", local(port));
  EXPECT_FALSE(req->send({}, ""));
  EXPECT_NE(req->error(), http::error_none);
  EXPECT_FALSE(req->error_text().empty());
  // After a failed send, available reports -1, the same value as a timed-out body read.
  EXPECT_EQ(req->available(), -1);
}

// Cancel and close from another thread end a blocked call promptly, whether it
// waits for the headers or for the body.
TEST(HttpRequest, CancelAndCloseUnblockAWaitingCall) {
  for (bool use_close : {false, true}) {
    for (bool in_send : {false, true}) {
      gate never;
      recording_server srv([&](auto&, auto& c) {
        // When in_send is false, the headers arrive and the call left blocked is available().
        // Otherwise no headers ever come, and send itself blocks.
        if (!in_send) c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
        never.wait(c);
        return false;
      });
      auto settings = fast_settings();
      settings.receive_timeout = 60s;  // far beyond the bound below
      http::session session(settings);
      auto req = session.open("POST", local(srv.port()));
      std::promise<void> entered;
      auto result = std::async(std::launch::async, [&] {
        if (!in_send) {
          // A return of -2 tells a failure of this first send apart from the -1 expected after
          // cancellation.
          if (!req->send({}, "")) return -2L;
        }
        // This is signalled just before the blocking call, so the main thread acts only once that
        // call is about to start.
        entered.set_value();
        return in_send ? (req->send({}, "") ? 1L : -1L) : req->available();
      });
      entered.get_future().wait();
      std::this_thread::sleep_for(50ms);  // let the call block; correctness does not depend on it
      const auto t0 = std::chrono::steady_clock::now();
      if (use_close) {
        req->close();
      } else {
        req->cancel();
        req->cancel();  // idempotent
      }
      // The 10 s bound is far below the 60 s receive timeout. A ready future therefore shows that
      // cancel or close ended the call, not the timeout.
      ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
      // Both cases must yield -1: a blocked send maps its false to -1, and a blocked available
      // returns -1 itself.
      EXPECT_EQ(result.get(), -1L);
      EXPECT_EQ(req->error(), http::error_cancelled);
      EXPECT_FALSE(req->send({}, "")) << "a cancelled request stays cancelled";
      req->close();  // idempotent
    }
  }
}

TEST(HttpRequest, ProxyAsksAndGetsCredentialsOnTheRetry) {
  recording_server proxy([](const fakes::http::request& r, fakes::http::connection& c) {
    // "user:secret" in base64
    if (r.header("Proxy-Authorization") != "Basic dXNlcjpzZWNyZXQ=") {
      c.write(fakes::http::simple_response(407, "Proxy Authentication Required", "",
                                           {"Proxy-Authenticate: Basic realm=\"fake\""}));
      return true;
    }
    c.write(fakes::http::simple_response(200, "OK", "through"));
    return true;
  });
  auto settings = fast_settings();
  settings.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  http::session session(settings);
  auto req = session.open("POST", http::target{http::parse_address("server.test:8080").where, "/p?q=1"});
  ASSERT_TRUE(req->send({}, "body"));
  // The 407 is an answer, not a failure, so send succeeds and its status is read.
  EXPECT_EQ(req->status(), 407);
  // The 407 body is drained before the request is sent again.
  read_all(*req);
  req->set_proxy_credentials("user", "secret");
  ASSERT_TRUE(req->send({}, "body"));
  EXPECT_EQ(req->status(), 200);
  EXPECT_EQ(read_all(*req), "through");
  const auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 2u);
  // Through the proxy, the request line carries the absolute form with the target's host and port.
  EXPECT_EQ(seen[1].target, "http://server.test:8080/p?q=1");
  EXPECT_EQ(seen[1].body, "body");
}

// Nothing is connected to without an address, nor through a proxy whose
// address the parser of every address refuses.
TEST(HttpRequest, NoAddressOrAProxyAddressThatCannotBeUsedFailsTheRequest) {
  recording_server srv([](auto& r, auto& c) { return ok_body(r, c, "answer"); });
  http::session none(fast_settings());
  // This text leaves parse_address with an address that send refuses as error_address, before any
  // connection is made.
  auto nowhere = none.open("GET", http::target{http::parse_address("http://127.0.0.1#:80/").where, "/x"});
  EXPECT_FALSE(nowhere->send({}, ""));
  EXPECT_EQ(nowhere->error(), http::error_address);
  // One proxy address carries user information, and the other has a '+' before its port. Both must
  // be refused with the same message prefix.
  for (const std::string& proxy : {"http://user:pw@127.0.0.1:" + std::to_string(srv.port()),
                                  "http://127.0.0.1:+" + std::to_string(srv.port())}) {
    SCOPED_TRACE(proxy);
    auto settings = fast_settings();
    settings.proxy = proxy;
    http::session session(settings);
    auto req = session.open("GET", local(srv.port()));
    EXPECT_FALSE(req->send({}, ""));
    EXPECT_EQ(req->error(), http::error_address);
    EXPECT_EQ(req->error_text().rfind("the proxy's address cannot be used: ", 0), 0u) << req->error_text();
    // The refusal text must not echo the password written in the proxy address.
    EXPECT_EQ(req->error_text().find("pw"), std::string::npos);
  }
  // None of the cases reached the server, directly or as a proxy.
  EXPECT_TRUE(srv.seen().empty());
}

// A host written outside ASCII is asked for as the address reader converted
// it: the proxy, which would look it up, is handed that host.
TEST(HttpRequest, AHostOutsideAsciiIsAskedForAsItWasChecked) {
  recording_server proxy([](auto& r, auto& c) { return ok_body(r, c, "through"); });
  auto settings = fast_settings();
  settings.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  http::session session(settings);
  const http::parsed_address parsed =
      http::parse_address("http://\u041f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444:8080/broker");
  // The host conversion happens in parse_address, and the expected values below are the xn-- form
  // it produces.
  ASSERT_EQ(parsed.problem, http::address_problem::none) << parsed.reason;
  auto req = session.open("GET", http::target{parsed.where, "/p"});
  ASSERT_TRUE(req->send({}, "")) << req->error_text();
  EXPECT_EQ(read_all(*req), "through");
  const auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The proxy receives the converted host in both the absolute target and the Host header.
  EXPECT_EQ(seen[0].target, "http://xn--e1afmkfd.xn--p1ai:8080/p");
  EXPECT_EQ(seen[0].header("Host"), "xn--e1afmkfd.xn--p1ai:8080");
}

// Hosts that libcurl would take for 127.0.0.1 or localhost though written
// otherwise, and hosts ending with a dot (which the resolver would look up),
// are neither connected to nor handed to a proxy: no lookup is made at all.
TEST(HttpRequest, AHostReadOtherwiseOrEndingWithADotIsNeitherLookedUpNorConnectedTo) {
  recording_server srv([](auto& r, auto& c) { return ok_body(r, c, "answer"); });
  const std::string port = std::to_string(srv.port());
  for (const bool through_proxy : {false, true}) {
    auto settings = fast_settings();
    if (through_proxy) settings.proxy = "http://127.0.0.1:" + port;
    http::session session(settings);
    // Each text must fail with error_address before any connection is made, both directly and
    // through the proxy configured in this session.
    for (const std::string& text :
         {"http://\uff11\uff12\uff17.\uff10.\uff10.\uff11:" + port + "/broker",
          "http://127\u30020\u30020\u30021:" + port + "/broker",
          "http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54:" + port + "/broker",
          "http://127.0.0.1.:" + port + "/broker", "http://localhost.:" + port + "/broker"}) {
      SCOPED_TRACE(text + (through_proxy ? " through the proxy" : ""));
      auto req = session.open("GET", http::target{http::parse_address(text).where, "/x"});
      EXPECT_FALSE(req->send({}, ""));
      EXPECT_EQ(req->error(), http::error_address);
    }
  }
  // No request from either pass reached the server.
  EXPECT_TRUE(srv.seen().empty());
}

TEST(HttpRequest, TlsVerifiesThePeerUnlessToldNotTo) {
  fakes::test_certificate cert;
  recording_server srv([](auto& r, auto& c) { return ok_body(r, c, "secret"); },
                   fakes::http::tls_files{cert.certificate, cert.key});
  struct row {
    const char* name;
    std::string ca_file;
    bool insecure;
    const char* host;
    // This is the expected result of send for the row.
    bool succeeds;
  };
  // The certificate names 127.0.0.1 only.
  for (const row& r : {row{"system authorities only", "", false, "127.0.0.1", false},
                       row{"the test CA file", cert.certificate, false, "127.0.0.1", true},
                       row{"the test CA file, another host name", cert.certificate, false, "localhost", false},
                       row{"explicitly insecure", "", true, "127.0.0.1", true},
                       row{"explicitly insecure, another host name", "", true, "localhost", true}}) {
    SCOPED_TRACE(r.name);
    auto settings = fast_settings();
    settings.ca_file = r.ca_file;
    settings.insecure = r.insecure;
    http::session session(settings);
    // The host varies per row while the port stays the TLS server's, so only the name checked
    // against the certificate changes.
    auto req = session.open("POST", http::target{http::address_of(true, r.host, srv.port()).where, "/s"});
    EXPECT_EQ(req->send({}, ""), r.succeeds) << req->error_text();
    if (r.succeeds) {
      EXPECT_EQ(req->status(), 200);
      EXPECT_EQ(read_all(*req), "secret");
    } else {
      // A refused handshake surfaces as a failed send with some error set.
      EXPECT_NE(req->error(), http::error_none);
    }
  }
}
