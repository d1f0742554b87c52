#pragma once
// One HTTP request with a fixed method and target, sent and read blocking.
//
// A request is used by one thread at a time and may move between threads;
// cancel() and close() may come from any thread at any time and unblock a
// call that is waiting within about 100 ms. A request can be sent again (a
// retry with proxy credentials, or the next body on a kept-alive connection)
// until it is cancelled.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.h"
#include "platform/http/settings.h"

namespace lumero::platform::http {

// Error numbers are libcurl's; these are the ones the layer sets itself.
inline constexpr int error_none = 0;
inline constexpr int error_timeout = 28;    // nothing received within the receive timeout
inline constexpr int error_cancelled = 42;  // cancel() or close() was called
inline constexpr int error_address = 3;     // no address, or a proxy address that cannot be used

struct target {
  // Its path gives way to the object.
  address where;
  std::string object;  // path and query as sent, with or without a leading '/'
};

class request {
 public:
  request(const settings& config, std::string method, const target& where);
  ~request();
  request(const request&) = delete;
  request& operator=(const request&) = delete;

  // Credentials for a proxy that asked for them; used by the next send().
  void set_proxy_credentials(const std::string& user, const std::string& password);

  // Sends the headers ("Name: value") and the body, with a Content-Length even
  // when the body is empty. True once the response headers are in; false on
  // failure (error()). A 407 or any other status is a successful send.
  bool send(const std::vector<std::string>& headers, std::string_view body);

  // The response's status number and reason phrase, after a successful send.
  int status() const;
  const std::string& reason() const;

  // Blocks until at least one byte is ready, the body has ended or the request
  // failed: the number of bytes ready, 0 at the end of the body, -1 on failure.
  long available();
  // As available(), but returns still_waiting when nothing has happened within
  // max_wait; the receive timeout keeps counting across such returns.
  static constexpr long still_waiting = -2;
  long available(std::chrono::milliseconds max_wait);
  // Takes up to size ready bytes without blocking; the count taken.
  std::size_t read(char* buffer, std::size_t size);

  // The error number of the last failure, error_none when there was none.
  int error() const;
  std::string error_text() const;

  void cancel() noexcept;
  // Cancels, waits for a blocked call to return and frees the connection.
  void close() noexcept;

  struct state;

 private:
  std::unique_ptr<state> s_;
};

}  // namespace lumero::platform::http
