#pragma once
// The broker's web service as the fake broker serves it, on a port of its own:
//   GET  /PelidorUpdate/Search/news.html            the news page, with its marker
//   POST /PelidorUpdate/Search/search.asp?code=TEXT  instrument search by code
//   POST /PelidorUpdate/Search/search.asp?name=TEXT  ... by name
// Both answer in Windows-1251, as the broker does. A search text is matched
// whole and without regard to letter case; '%' (the client's "%25" for '*')
// and '*' stand for any run of characters. Everything else gets 404.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"

namespace fakes {

class web_side {
 public:
  web_side();

  bool handle(const http::request& request, http::connection& connection);

  // The web side's control commands; nullopt for any other command:
  //   web_requests   one line "request METHOD TARGET STATUS" per request so far
  //   news_page PATH the news page is the file's bytes from now on, as they
  //                  are ("ok"; "no such file" when it cannot be read)
  std::optional<std::vector<std::string>> control(const std::string& command);

 private:
  struct listing {
    unsigned id;
    std::string code, name, market;  // Windows-1251
  };
  // The answer to a query as sent ("code=..." or "name=...").
  std::string search(const std::string& query) const;

  std::vector<listing> listings_;
  std::mutex mutex_;
  std::string news_;  // under mutex_
  std::vector<std::string> requests_;
};

}  // namespace fakes
