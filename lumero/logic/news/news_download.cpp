#include "logic/news/news_download.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <vector>

#include "logic/news/news_page.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "platform/http/session.h"

namespace lumero {

namespace http = platform::http;

// What the GUI thread and one download thread share.
struct NewsDownload::Shared {
  std::mutex mutex;
  http::request* request = nullptr;  // the one being sent or read, under mutex
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};

  void Cancel() {
    cancelled = true;
    std::lock_guard<std::mutex> hold(mutex);
    if (request != nullptr) request->cancel();
  }
};

namespace {

// Libcurl's numbers for a host that cannot be found or reached: the page is just not there.
bool Unreachable(int error) { return error == 6 || error == 7; }

QString Numbered(const char* what, int number) { return QString::fromLatin1(what) + QString::number(number); }

}  // namespace

QString NewsTooLargeText() { return QStringLiteral("Страница новостей больше %1 байт").arg(NewsPage::kMaxBytes); }

NewsSource NewsSourceOf(const std::string& webHost) {
  NewsSource source;
  source.host = ParseWebHost(webHost);
  return source;
}

NewsDownload::NewsDownload(QObject* receiver, Events events) : receiver_(receiver), events_(std::move(events)) {}

NewsDownload::~NewsDownload() {
  Cancel();
  Join();
}

void NewsDownload::Cancel() {
  ++generation_;
  if (shared_) shared_->Cancel();
}

bool NewsDownload::Busy() const { return shared_ && !shared_->done; }

void NewsDownload::Join() {
  if (thread_.joinable()) thread_.join();
}

void NewsDownload::Start(NewsSource source) {
  Cancel();
  Join();
  shared_ = std::make_shared<Shared>();
  const std::uint64_t generation = generation_;
  // Every report is checked on the GUI thread against the download still wanted.
  auto post = [this, generation, shared = shared_](std::function<void(const Events&)> report) {
    if (shared->cancelled) return;
    QMetaObject::invokeMethod(
        receiver_,
        [this, generation, report = std::move(report)] {
          if (generation == generation_) report(events_);
        },
        Qt::QueuedConnection);
  };
  auto error = [post](int code, QString text) {
    post([code, text = std::move(text)](const Events& e) {
      if (e.error) e.error(code, text);
    });
  };
  // Chunks go to the window a batch at a time: a page of megabytes is
  // thousands of reads, and a queued call for each held the window's thread
  // for a quarter of a second. A chunk may end the download (the page grew
  // past its cap): the rest of its batch is then not wanted.
  auto chunks = [this, generation, shared = shared_](std::vector<std::string> batch) {
    if (shared->cancelled || batch.empty()) return;
    QMetaObject::invokeMethod(
        receiver_,
        [this, generation, batch = std::move(batch)] {
          for (const std::string& chunk : batch) {
            if (generation != generation_) return;
            if (events_.data) events_.data(chunk);
          }
        },
        Qt::QueuedConnection);
  };

  thread_ = std::thread([source = std::move(source), shared = shared_, error, chunks] {
    // Set last, after every report of this download was queued.
    struct Done {
      Shared& shared;
      ~Done() { shared.done = true; }
    } done{*shared};
    http::settings config;
    config.user_agent = "Lumero";
    config.connect_timeout = source.connectTimeout;
    config.receive_timeout = source.receiveTimeout;
    config.proxy = source.host.proxy;
    if (!source.host.refusal.isEmpty()) {
      error(kNewsError, source.host.refusal);
      return;
    }
    http::session session(config);
    std::unique_ptr<http::request> request = session.open("GET", http::target{source.host.where, kNewsPath});
    {
      std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->cancelled) return;
      shared->request = request.get();
    }
    struct Forget {
      Shared& shared;
      ~Forget() {
        std::lock_guard<std::mutex> hold(shared.mutex);
        shared.request = nullptr;
      }
    } forget{*shared};

    const std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded", "SOAPAction: \"\"",
                                              "Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"};
    auto send = [&]() -> bool {
      if (request->send(headers, {})) return true;
      const int number = request->error();
      if (!Unreachable(number) && number != http::error_cancelled)
        error(kNewsError, Numbered("HttpSendRequest error: ", number));
      return false;
    };
    if (!send()) return;
    if (request->status() == kNewsProxyAuthentication && source.useProxyAuth) {
      // The proxy's own answer is read away before the retry on the same connection.
      char skip[1024];
      while (request->available() > 0) request->read(skip, sizeof skip);
      request->set_proxy_credentials(source.proxyUser, source.proxyPassword);
      if (!send()) return;
    }
    // Any other status still brings a body, read as the page: without the news
    // marker it is fetched again later, and the broker session is left alone.
    const int status = request->status();
    if (status == kNewsProxyAuthentication) {
      error(kNewsProxyAuthentication,
            QStringLiteral("Статус HTTP %1: ").arg(status) + OutsideText(AnsiToQString(request->reason())));
      return;
    }

    std::size_t total = 0;
    std::vector<std::string> batch;
    std::size_t batched = 0;
    const auto flush = [&] {
      chunks(std::move(batch));
      batch.clear();
      batched = 0;
    };
    for (;;) {
      const long ready = request->available();
      if (ready < 0) {
        flush();
        if (request->error() != http::error_cancelled)
          error(kNewsError, Numbered("InternetReadFile error: ", request->error()));
        return;
      }
      if (ready == 0) {
        batch.emplace_back();
        flush();
        return;
      }
      char buffer[1023];
      const std::size_t got = request->read(buffer, sizeof buffer);
      total += got;
      batch.emplace_back(buffer, got);
      batched += got;
      if (batched >= kNewsBatchBytes) flush();
      // The page is held in memory: reading stops at the cap.
      if (total > NewsPage::kMaxBytes) {
        flush();
        error(kNewsError, NewsTooLargeText());
        return;
      }
    }
  });
}

}  // namespace lumero
