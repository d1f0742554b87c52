// The search request against a local HTTP server: what is sent, what comes
// back, and the failures with their detail texts.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "http_server.h"
#include "logic/search/instrument_search.h"

namespace lumero {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using fakes::http::recording_server;

WebHost HostOf(int port) { return ParseWebHost("127.0.0.1:" + std::to_string(port), ""); }
WebHost HostOf(const recording_server& server) { return HostOf(server.port()); }

// Blocks until the request's callback fills the promise. The request lives until this function
// returns, so the callback can never outlive the promise it sets.
SearchOutcome Search(const WebHost& host, const std::string& query) {
  std::promise<SearchOutcome> done;
  auto outcome = done.get_future();
  SearchRequest request(host, query, [&](SearchOutcome o) { done.set_value(std::move(o)); });
  // A timeout only records a test failure; get() below still waits for the value.
  EXPECT_EQ(outcome.wait_for(30s), std::future_status::ready);
  return outcome.get();
}

TEST(SearchRequest, PostsTheQueryInThePathWithTheServicesHeadersAndNoBody) {
  recording_server server([](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::simple_response(200, "OK", "<?xml version=\"1.0\"?><quotes/>"));
    return false;
  });
  const SearchOutcome outcome = Search(HostOf(server), "name=%25a%20b%25");
  EXPECT_FALSE(outcome.failed) << outcome.error.toStdString();
  EXPECT_EQ(outcome.answer, "<?xml version=\"1.0\"?><quotes/>");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/PelidorUpdate/Search/search.asp?name=%25a%20b%25");
  EXPECT_EQ(seen[0].header("User-Agent"), "Lumero");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].header("SOAPAction"), "\"\"");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].header("Referer"), "localhost");
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
  EXPECT_EQ(seen[0].body, "");
}

TEST(SearchRequest, AZeroByteDoesNotCutTheAnswerAndAnyStatusBodyIsTheAnswer) {
  // The s suffix keeps the embedded zero byte, which a plain literal would end at. The 30000
  // spaces make the body span several chunks and reads.
  const std::string body = "<?xml version=\"1.0\"?><quotes>\0<q/>"s + std::string(30000, ' ') + "</quotes>";
  recording_server server([&](const fakes::http::request&, fakes::http::connection& c) {
    // A 404 status with a body still counts as success, and that body is the answer.
    c.write(fakes::http::status_head(404, "Not Found", {"Transfer-Encoding: chunked"}));
    c.write(fakes::http::chunk(body.substr(0, 20)));
    c.write(fakes::http::chunk(body.substr(20)));
    c.write(fakes::http::chunk({}));
    return false;
  });
  const SearchOutcome outcome = Search(HostOf(server), "code=abc");
  EXPECT_FALSE(outcome.failed) << outcome.error.toStdString();
  EXPECT_EQ(outcome.answer, body);
}

TEST(SearchRequest, FailuresCarryTheirStepAndErrorNumber) {
  // A port that nobody listens on: a listener made and closed at once.
  int closedPort = 0;
  {
    // The server is destroyed at the end of this block, so its port no longer accepts connections.
    recording_server gone([](const fakes::http::request&, fakes::http::connection&) { return false; });
    closedPort = gone.port();
  }
  const SearchOutcome refused = Search(HostOf(closedPort), "code=abc");
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.error, "InternetConnect error: 7");

  recording_server cut([](const fakes::http::request&, fakes::http::connection& c) {
    // The head promises 1000 bytes but only 6 follow before the reset. The read fails partway, and
    // the partial text is not kept as the answer.
    c.write(fakes::http::status_head(200, "OK", {"Content-Length: 1000"}) + "<?xml ");
    c.reset();
    return false;
  });
  const SearchOutcome broken = Search(HostOf(cut), "code=abc");
  EXPECT_TRUE(broken.failed);
  EXPECT_TRUE(broken.error.startsWith(QStringLiteral("InternetReadFile error: "))) << broken.error.toStdString();
  EXPECT_TRUE(broken.answer.empty());
}

TEST(SearchRequest, AnAnswerBeyondTheCapIsRefusedNotHeld) {
  recording_server server([](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
    const std::string block(256 * 1024, 'x');
    // Sends 256 KiB blocks until the total passes kMaxSearchAnswer by one block. It stops early
    // once write_chunk fails, that is, once the client has dropped the connection.
    for (std::size_t sent = 0; sent <= kMaxSearchAnswer + block.size(); sent += block.size())
      if (!c.write_chunk(block)) return false;
    c.write(fakes::http::chunk({}));
    return false;
  });
  const SearchOutcome outcome = Search(HostOf(server), "code=abc");
  EXPECT_TRUE(outcome.failed);
  EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("InternetReadFile error: "))) << outcome.error.toStdString();
  EXPECT_TRUE(outcome.answer.empty());
}

TEST(SearchRequest, DestroyingARunningRequestCancelsItAndNeverReportsIt) {
  std::promise<void> asked;
  recording_server server([&](const fakes::http::request&, fakes::http::connection& c) {
    // Signals that the request has reached the server. The handler then keeps the connection open
    // until the server stops or the client closes, so the request is still running when it is
    // destroyed.
    asked.set_value();
    while (!c.stopping() && !c.peer_closed()) std::this_thread::sleep_for(10ms);
    return false;
  });
  bool reported = false;
  {
    // The request is destroyed at the end of this block while the server is still holding back its
    // response.
    SearchRequest request(HostOf(server), "code=abc", [&](SearchOutcome) { reported = true; });
    ASSERT_EQ(asked.get_future().wait_for(30s), std::future_status::ready);
  }
  // The callback must not run during or after destruction, even though the connection ended
  // without an answer.
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace lumero
