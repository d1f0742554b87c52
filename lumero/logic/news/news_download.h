#pragma once
// The news page's download on a thread of its own, over the platform's HTTP
// request layer. The thread reports to the GUI thread only through queued
// calls: the chunks as read (an empty one marks the end), kNewsBatchBytes of
// them or the rest to a call, or one error. A download cancelled or replaced
// reports nothing more.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "logic/connection/web_host.h"

namespace lumero {

inline constexpr const char* kNewsPath = "/PelidorUpdate/Search/news.html";

struct NewsSource {
  // Where the page is, and through which proxy.
  WebHost host;
  // Given to the proxy when it asks, never to the news host.
  bool useProxyAuth = false;
  std::string proxyUser, proxyPassword;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds receiveTimeout{30000};
};

// Where the page is, from the settings' web host (see ParseWebHost).
NewsSource NewsSourceOf(const std::string& webHost);

// The chunks of one queued call, at least (but for the last).
inline constexpr std::size_t kNewsBatchBytes = 64 * 1024;

// Error codes of a report; a proxy that keeps asking for credentials reports 407.
inline constexpr int kNewsError = 1;
inline constexpr int kNewsProxyAuthentication = 407;
// The error text of a page larger than the program holds.
QString NewsTooLargeText();

class NewsDownload {
 public:
  struct Events {
    std::function<void(const std::string& chunk)> data;  // empty: the page is complete
    std::function<void(int code, const QString& text)> error;
  };

  // receiver: the QObject whose thread receives the events; it outlives this object.
  NewsDownload(QObject* receiver, Events events);
  // Cancels a running download and waits for its thread.
  ~NewsDownload();
  NewsDownload(const NewsDownload&) = delete;
  NewsDownload& operator=(const NewsDownload&) = delete;

  // Starts a download; one still running is cancelled first.
  void Start(NewsSource source);
  // Ends the running download; nothing it read is reported any more.
  void Cancel();
  // True while the download thread has not finished its work.
  bool Busy() const;

  struct Shared;

 private:
  void Join();

  QObject* receiver_;
  Events events_;
  std::uint64_t generation_ = 0;  // GUI thread only
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace lumero
