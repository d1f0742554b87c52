#pragma once
// One search of the broker's instrument list: the query built from the
// user's text, and the request, which runs on a short-lived worker thread.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "logic/connection/web_host.h"

namespace lumero::platform::http {
class request;
}

namespace lumero {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX; '*' (the user's wildcard) as
// "%25", which the service reads as its own wildcard.
std::string EncodeSearchText(const std::string& ansiText);
// "name=" or "code=" and the encoded text; nullopt when the text has fewer
// than 3 characters.
std::optional<std::string> BuildSearchQuery(bool byName, const std::string& ansiText);
inline constexpr const char* kSearchPath = "/PelidorUpdate/Search/search.asp?";
// An answer beyond this is not read to its end.
inline constexpr std::size_t kMaxSearchAnswer = 4 * 1024 * 1024;

struct SearchOutcome {
  bool failed = false;
  std::string answer;  // every byte received, zero bytes included
  QString error;       // the failed step and its error number, or why the web host is not used
};

// Posts the query and reads the whole answer on a worker thread of its own.
class SearchRequest {
 public:
  using Done = std::function<void(SearchOutcome)>;
  // Starts at once; done runs once on the worker, unless the request was
  // destroyed first.
  SearchRequest(const WebHost& host, const std::string& query, Done done);
  // Cancels a request still running and waits for its worker.
  ~SearchRequest();
  SearchRequest(const SearchRequest&) = delete;
  SearchRequest& operator=(const SearchRequest&) = delete;

 private:
  void Run(Done done);
  std::unique_ptr<platform::http::request> request_;
  QString refusal_;  // the web host's
  std::atomic<bool> cancelled_{false};
  std::thread worker_;
};

}  // namespace lumero
