#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 (or ::1) for test peers: one thread per
// connection, requests with a Content-Length body, kept-alive connections,
// optional TLS. The handler writes the whole response itself, so a test peer
// can misbehave in any way it likes.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes::http {

struct request {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (case-insensitive), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// The connection as the handler sees it.
class connection {
 public:
  virtual ~connection() = default;
  // False once the peer is gone or the server stops.
  virtual bool write(std::string_view bytes) = 0;
  // Writes chunk(bytes) in one go without copying the bytes first.
  virtual bool write_chunk(std::string_view bytes) = 0;
  // Ends the connection abruptly (a TCP reset).
  virtual void reset() = 0;
  // True once the server is stopping: a streaming handler returns.
  virtual bool stopping() const = 0;
  // True when the peer has closed its side (checked without blocking).
  virtual bool peer_closed() = 0;
};

// Writes the response; returns true to read the next request on this connection.
using handler = std::function<bool(const request&, connection&)>;

struct tls_files {
  std::string certificate;  // PEM
  std::string key;          // PEM
};

class server {
 public:
  // Listens on 127.0.0.1 (on ::1 with ipv6), on an ephemeral port unless one
  // is given; throws std::runtime_error when it cannot.
  explicit server(handler on_request, std::optional<tls_files> tls = std::nullopt, int port = 0, bool ipv6 = false);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  int port() const;
  // Closes the listener and every connection and joins their threads.
  void stop();

  struct state;

 private:
  std::shared_ptr<state> s_;
};

// A server that also keeps every request it gets, for tests of what a client asked.
class recording_server {
 public:
  explicit recording_server(handler on_request, std::optional<tls_files> tls = std::nullopt);

  int port() const { return server_.port(); }
  // The requests so far, in the order they came.
  std::vector<request> seen() const;

 private:
  handler on_request_;
  mutable std::mutex mutex_;
  std::vector<request> seen_;
  server server_;  // last: its threads stop before the rest goes
};

// "HTTP/1.1 <code> <reason>\r\n" with the headers and an empty line.
std::string status_head(int code, std::string_view reason,
                        const std::vector<std::string>& headers = {});
// A full response with a Content-Length body.
std::string simple_response(int code, std::string_view reason, std::string_view body,
                            const std::vector<std::string>& headers = {});
// One chunk of a chunked body; the empty text gives the last chunk.
std::string chunk(std::string_view bytes);

}  // namespace fakes::http
