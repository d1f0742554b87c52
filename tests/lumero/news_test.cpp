// The news page without a screen: the page's marker, cap and digest, and its
// download against local HTTP servers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "logic/news/news_download.h"
#include "logic/news/news_page.h"
#include "memory_digest_store.h"
#include "logic/connection/web_host.h"

namespace lumero {
namespace {

using test::MemoryDigestStore;

const std::string kPage = "<html><body><!--NEWS--><p>Торги</p></body></html>";
// The MD5 of kPage's UTF-8 bytes.
const std::string kPageDigest = "87BC46C373734B3071FA7FA2E6CD5227";

// The first page has no marker, so Finish answers retry and leaves the store alone. The marked
// page is new, so it is shown and asked about once and its digest stored. Finishing it again finds
// that digest, so it is only shown. A one-byte change makes it new again.
TEST(NewsPage, APageWithTheMarkerIsShownAndAskedAboutOnceWhileAPageWithoutItIsRetried) {
  MemoryDigestStore store;
  NewsPage page;
  ASSERT_TRUE(page.Append("<html>no news yet</html>"));
  EXPECT_EQ(page.Finish(store), NewsPage::Outcome::retry);
  EXPECT_EQ(store.writes, 0);

  page.Clear();
  // The marker starts at byte 12. A cut at byte 20 leaves "<!--NEWS" in the first chunk and "-->"
  // in the second, so the marker must be found in the bytes joined so far and not in one chunk.
  ASSERT_TRUE(page.Append(kPage.substr(0, 20)));
  ASSERT_TRUE(page.Append(kPage.substr(20)));
  EXPECT_EQ(page.Bytes(), kPage) << "the marker stays in the page";
  EXPECT_EQ(page.Finish(store), NewsPage::Outcome::showAndAsk);
  // The digest is stored as 32 hex characters, two for each of the MD5's 16 bytes.
  EXPECT_EQ(store.digest.size(), 32u);
  EXPECT_EQ(store.digest, kPageDigest);
  // Finish runs again on the same bytes without Clear. The digest equals the stored one, so
  // nothing is asked and nothing is written.
  EXPECT_EQ(page.Finish(store), NewsPage::Outcome::show) << "the same page again";

  page.Clear();
  // A single trailing space is enough to change the digest, so the page counts as new.
  page.Append(kPage + " ");
  EXPECT_EQ(page.Finish(store), NewsPage::Outcome::showAndAsk) << "a changed page";
  // One write for the first marked page and one for the changed page; the repeat at the show step
  // wrote nothing.
  EXPECT_EQ(store.writes, 2);
}

TEST(NewsPage, AZeroByteCutsItsChunkAndAFailingStoreOnlyLosesTheQuestion) {
  NewsPage page;
  // The explicit length of 11 keeps the zero byte in the string. Append keeps only "<!--NE" from
  // it, so the next chunk completes the marker with no junk in between.
  page.Append(std::string("<!--NE\0junk", 11));
  page.Append("WS-->");
  EXPECT_EQ(page.Bytes(), "<!--NEWS-->");
  MemoryDigestStore broken;
  // A store flagged broken turns showAndAsk into show: the page still appears, only the question
  // is lost.
  broken.broken = true;
  EXPECT_EQ(page.Finish(broken), NewsPage::Outcome::show);
}

TEST(NewsPage, APageOverTheCapIsDroppedAndNeverShown) {
  NewsPage page;
  // kMaxBytes - 11 bytes plus the 11-byte marker lands exactly on kMaxBytes, which is still taken.
  // One byte more goes over.
  ASSERT_TRUE(page.Append(std::string(NewsPage::kMaxBytes - 11, 'x')));
  ASSERT_TRUE(page.Append(kNewsMarker)) << "exactly at the cap";
  // Going over the cap returns false and empties the buffer, as the next line checks.
  EXPECT_FALSE(page.Append("y"));
  EXPECT_TRUE(page.Bytes().empty());
  // Once over, the page stays refused, even for a chunk that would fit in the emptied buffer.
  EXPECT_FALSE(page.Append(kNewsMarker)) << "nothing more is taken";
  MemoryDigestStore store;
  // A page over the cap ends as tooLarge and never reaches the digest store.
  EXPECT_EQ(page.Finish(store), NewsPage::Outcome::tooLarge);
  EXPECT_EQ(store.writes, 0);
}

// Html decodes valid UTF-8 as UTF-8. The second case shows that bytes which are not valid UTF-8
// are read in Windows-1251.
TEST(NewsPage, TheBrowserGetsUtf8OrTheAnsiCodePage) {
  NewsPage page;
  page.Append(kPage);
  EXPECT_TRUE(page.Html().contains(QStringLiteral("Торги")));
  page.Clear();
  page.Append("<p>\xD2\xEE\xF0\xE3\xE8</p>");  // Windows-1251
  EXPECT_EQ(page.Html(), QStringLiteral("<p>Торги</p>"));
}

// Records what the download reports on this thread.
struct Reports {
  // The non-empty chunks joined in the order they arrived.
  std::string page;
  // Set by the empty chunk that marks the end of the page.
  bool ended = false;
  // Each reported error as its code and text.
  std::vector<std::pair<int, QString>> errors;
};

class NewsDownloadTest : public ::testing::Test {
 protected:
  NewsDownloadTest() {
    NewsDownload::Events events;
    // An empty chunk is the download's end signal, so it is recorded as the end and never appended
    // to the page.
    events.data = [this](const std::string& chunk) {
      if (chunk.empty())
        reports_.ended = true;
      else
        reports_.page += chunk;
    };
    events.error = [this](int code, const QString& text) { reports_.errors.emplace_back(code, text); };
    // Reports come as queued calls to receiver_ on this thread. Nothing arrives unless this
    // thread's event loop runs, which is why Run pumps events.
    download_ = std::make_unique<NewsDownload>(&receiver_, std::move(events));
  }

  // The proxy setting is empty, so only the host and port are given. The 3-second connect timeout
  // bounds the wait for a host that does not answer.
  NewsSource Local(int port) {
    NewsSource source;
    source.host = ParseWebHost("127.0.0.1:" + std::to_string(port), "");
    source.connectTimeout = std::chrono::milliseconds(3000);
    return source;
  }
  // Runs the download to its end and takes every report it queued.
  void Run(NewsSource source) {
    download_->Start(std::move(source));
    QElapsedTimer waited;
    waited.start();
    while (download_->Busy() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(download_->Busy());
    // One more pass delivers reports that were queued after Busy turned false.
    QCoreApplication::processEvents();
  }

  QObject receiver_;
  Reports reports_;
  std::unique_ptr<NewsDownload> download_;
};


TEST_F(NewsDownloadTest, ThePageArrivesInChunksAndEndsWithAnEmptyOne) {
  // About 5 KB split unevenly: one chunk of the first 3000 bytes, one of the rest, and the empty
  // chunk that ends a chunked transfer.
  const std::string big = kPage + std::string(5000, 'n');
  fakes::http::recording_server server([&](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
    c.write(fakes::http::chunk(big.substr(0, 3000)));
    c.write(fakes::http::chunk(big.substr(3000)));
    c.write(fakes::http::chunk(""));
    return true;
  });
  Run(Local(server.port()));
  EXPECT_TRUE(reports_.ended);
  EXPECT_EQ(reports_.page, big);
  EXPECT_TRUE(reports_.errors.empty());
  // Exactly one request, a GET of the fixed news path, with "Lumero" as the User-Agent.
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/PelidorUpdate/Search/news.html");
  EXPECT_EQ(seen[0].header("User-Agent"), "Lumero");
}

// A host that answers with an error status still sends a page: without the
// marker it is fetched again later, and no error reaches the window.
TEST_F(NewsDownloadTest, AnErrorStatusBringsItsBodyAsThePage) {
  // A 302 is not followed: its body is taken as the page like any other.
  for (const int status : {404, 500, 302}) {
    SCOPED_TRACE(status);
    reports_ = {};
    // The comma expression writes the whole response and then returns true.
    fakes::http::recording_server server([&](auto&, auto& c) { return c.write(fakes::http::simple_response(status, "X", "oops")), true; });
    Run(Local(server.port()));
    EXPECT_TRUE(reports_.errors.empty());
    EXPECT_TRUE(reports_.ended);
    EXPECT_EQ(reports_.page, "oops");
  }
}

TEST_F(NewsDownloadTest, FailuresAreOneErrorOrNothingWhenTheHostCannotBeReached) {
  struct Case {
    const char* name;
    std::function<bool(const fakes::http::request&, fakes::http::connection&)> answer;
    std::vector<std::pair<int, QString>> errors;
  };
  // A 407 reaches the window as error 407, with the status text between U+2068 and U+2069, the
  // Unicode isolate marks. A body over the cap reaches it as error 1.
  const std::vector<Case> cases = {
      {"proxy without credentials",
       [](auto&, auto& c) {
         return c.write(fakes::http::simple_response(407, "Proxy Authentication Required", "",
                                                     {"Proxy-Authenticate: Basic realm=\"p\""})),
                true;
       },
       {{407, QStringLiteral("Статус HTTP 407: ") + QChar(0x2068) + QStringLiteral("Proxy Authentication Required") +
                  QChar(0x2069)}}},
      {"page over the cap",
       [](auto&, auto& c) {
         // 5000 bytes over kMaxBytes, sent as a plain body.
         return c.write(fakes::http::simple_response(200, "OK", std::string(NewsPage::kMaxBytes + 5000, 'z'))), true;
       },
       {{1, QStringLiteral("Страница новостей больше 4194304 байт")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_ = {};
    fakes::http::recording_server server(c.answer);
    Run(Local(server.port()));
    EXPECT_EQ(reports_.errors, c.errors);
    // Neither failure hands on the empty end chunk.
    EXPECT_FALSE(reports_.ended);
  }

  reports_ = {};
  int closedPort = 0;
  {
    // The server is destroyed at the end of this block, so the port it held is closed when Run
    // connects to it.
    fakes::http::recording_server gone([](auto&, auto&) { return false; });
    closedPort = gone.port();
  }
  Run(Local(closedPort));
  // An unreachable host produces no error, no end and no page.
  EXPECT_TRUE(reports_.errors.empty()) << "a host that cannot be reached is not reported";
  EXPECT_FALSE(reports_.ended);
  EXPECT_TRUE(reports_.page.empty());
}

// The web host setting goes where libcurl reads it to go, or nowhere: an
// IPv6 address in brackets is fetched from, and a setting with more than a
// host and a port is refused with why, nothing fetched (before, a user name
// was sent as Basic credentials and a port behind '#' or '?' gave way to 80).
TEST_F(NewsDownloadTest, TheWebHostIsFetchedFromAsReadOrNotAtAll) {
  const auto answer = [](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::simple_response(200, "OK", kPage));
    return true;
  };
  // The handler runs on the server's thread, so targets is guarded by the mutex for both the push
  // and the check below.
  std::mutex mutex;
  std::vector<std::string> targets;
  fakes::http::server ipv6(
      [&](const fakes::http::request& r, fakes::http::connection& c) {
        std::lock_guard<std::mutex> hold(mutex);
        targets.push_back(r.target);
        return answer(r, c);
      },
      std::nullopt, 0, true);
  // Local(0) only supplies the connect timeout; its host is replaced on the next line.
  NewsSource source = Local(0);
  source.host = ParseWebHost("[::1]:" + std::to_string(ipv6.port()), "");
  Run(source);
  EXPECT_TRUE(reports_.errors.empty());
  EXPECT_EQ(reports_.page, kPage);
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Exactly one request reached the IPv6 server, and it asked for kNewsPath.
    EXPECT_EQ(targets, std::vector<std::string>{kNewsPath});
  }

  fakes::http::recording_server server(answer);
  const std::string port = std::to_string(server.port());
  // Each setting has one extra part beside the host and port: a user name before '@', a '#', or a
  // path with '?'.
  for (const std::string& setting : {"demo@127.0.0.1:" + port, "127.0.0.1#:" + port, "127.0.0.1/x?:" + port}) {
    SCOPED_TRACE(setting);
    reports_ = {};
    source.host = ParseWebHost(setting, "");
    // ParseWebHost gives each of these settings a non-empty refusal.
    ASSERT_FALSE(source.host.refusal.isEmpty());
    Run(source);
    // The refusal comes back as the only error, under kNewsError, with its text unchanged.
    EXPECT_EQ(reports_.errors, (std::vector<std::pair<int, QString>>{{kNewsError, source.host.refusal}}));
    // The refusal text does not repeat the user name given in the setting.
    EXPECT_FALSE(reports_.errors.at(0).second.contains(QStringLiteral("demo")));
    EXPECT_TRUE(reports_.page.empty());
  }
  // Across all three refused settings the server saw no request.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(NewsDownloadTest, ProxyCredentialsGoToTheProxyOnlyAndNeverToTheNewsHost) {
  // "user:secret" in base64
  fakes::http::recording_server proxy([&](const fakes::http::request& r, fakes::http::connection& c) {
    // A request without the expected Proxy-Authorization gets a 407. The client must then ask
    // again with the credentials, which is why two requests are seen.
    if (r.header("Proxy-Authorization") != "Basic dXNlcjpzZWNyZXQ=") {
      c.write(fakes::http::simple_response(407, "Proxy Authentication Required", "",
                                           {"Proxy-Authenticate: Basic realm=\"p\""}));
      return true;
    }
    c.write(fakes::http::simple_response(200, "OK", kPage));
    return true;
  });
  // Port 80 from Local is overwritten: the host becomes "news.test", reached through the local
  // proxy.
  NewsSource source = Local(80);
  source.host = ParseWebHost("news.test", "http://127.0.0.1:" + std::to_string(proxy.port()));
  source.useProxyAuth = true;
  source.proxyUser = "user";
  source.proxyPassword = "secret";
  Run(source);
  EXPECT_TRUE(reports_.errors.empty());
  EXPECT_TRUE(reports_.ended);
  EXPECT_EQ(reports_.page, kPage);
  const auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The request with credentials goes to the proxy in absolute form, naming the news host.
  EXPECT_EQ(seen[1].target, "http://news.test/PelidorUpdate/Search/news.html");
  // No request carries an Authorization header, so the credentials travel only in
  // Proxy-Authorization.
  for (const auto& request : seen) EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
}

TEST_F(NewsDownloadTest, ACancelledDownloadReportsNothingMore) {
  // The server sends one marked chunk and then holds the connection open until it stops or the
  // client leaves. The download can end only by Cancel.
  fakes::http::recording_server server([&](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::status_head(200, "OK", {"Transfer-Encoding: chunked"}));
    c.write(fakes::http::chunk("<!--NEWS-->"));
    while (!c.stopping() && !c.peer_closed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  });
  download_->Start(Local(server.port()));
  // Cancel follows Start at once. Even the chunk the server has already sent must not be reported.
  download_->Cancel();
  QElapsedTimer waited;
  waited.start();
  while (download_->Busy() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  EXPECT_FALSE(download_->Busy());
  EXPECT_TRUE(reports_.page.empty());
  EXPECT_TRUE(reports_.errors.empty());
  EXPECT_FALSE(reports_.ended);
}

// Counts the queued calls an object receives.
class QueuedCalls : public QObject {
 public:
  // Filtering the watched object lets the counter see every event posted to it before the object
  // handles it.
  explicit QueuedCalls(QObject& watched) { watched.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt delivers a queued call as a QEvent::MetaCall event, so each one counts as one call.
    if (event->type() == QEvent::MetaCall) ++count;
    // The event is passed on, so every counted call still runs.
    return QObject::eventFilter(watched, event);
  }
};

// A page of a megabyte is a thousand reads: the window gets them, each chunk
// as read, in a call for each 64 KB, so that its thread is not held by a call
// for each. A chunk whose handler ends the download is the last one handed on.
TEST_F(NewsDownloadTest, ThePageReachesTheWindowABatchOfChunksAtATime) {
  // kPage is 54 bytes, so big is 1,048,630 bytes.
  const std::string big = kPage + std::string(1 << 20, 'n');
  fakes::http::recording_server server([&](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::simple_response(200, "OK", big));
    return true;
  });
  int chunks = 0;
  NewsDownload::Events events;
  // This handler replaces the fixture's and also counts the chunks handed on.
  events.data = [&](const std::string& chunk) {
    ++chunks;
    reports_.page += chunk;
    reports_.ended = reports_.ended || chunk.empty();
  };
  // The counter is installed before the new download exists, so all of its calls are counted.
  QueuedCalls calls(receiver_);
  // Replacing download_ destroys the fixture's download before this one takes its place.
  download_ = std::make_unique<NewsDownload>(&receiver_, std::move(events));
  Run(Local(server.port()));
  EXPECT_TRUE(reports_.ended);
  EXPECT_EQ(reports_.page, big);
  // 1,048,630 / 1023 is 1025, so at least that many chunks must arrive, each kept as read rather
  // than joined.
  EXPECT_GE(chunks, static_cast<int>(big.size() / 1023));
  // The bound is one queued call per kNewsBatchBytes, plus two. At 64 KB that is 16 + 2 = 18 calls
  // for the whole page.
  EXPECT_LE(calls.count, static_cast<int>(big.size() / kNewsBatchBytes) + 2);

  int handed = 0;
  events = {};
  // Every chunk cancels the download, so a batch holding many chunks must stop after the first.
  events.data = [&](const std::string&) {
    ++handed;
    download_->Cancel();
  };
  download_ = std::make_unique<NewsDownload>(&receiver_, std::move(events));
  Run(Local(server.port()));
  EXPECT_EQ(handed, 1);
}

TEST(NewsSource, TheSettingNamesAHostAndMaybeAPort) {
  // An empty setting falls back to kBrokerWebHost on port 80.
  EXPECT_EQ(NewsSourceOf("").host.where.host(), kBrokerWebHost);
  EXPECT_EQ(NewsSourceOf("").host.where.port(), 80);
  const NewsSource local = NewsSourceOf("127.0.0.1:8123");
  EXPECT_EQ(local.host.where.host(), "127.0.0.1");
  EXPECT_EQ(local.host.where.port(), 8123);
  // Without a proxy setting, no proxy is fixed, so the environment's proxy is used.
  EXPECT_FALSE(NewsSourceOf("news.example").host.proxy.has_value()) << "the environment's proxy by default";
}

}  // namespace
}  // namespace lumero
