/*
 * A small HTTP/1.1 server on the loopback address, optionally over TLS, that hands each parsed
 * request to a handler together with a connection for writing the answer. The constructor binds
 * and starts an acceptor thread; each accepted socket gets an entry in a list and its own thread
 * running serve(), which parses requests from a byte buffer and calls the handler until it returns
 * false, the connection dies or stop() is called. All loops poll in 50 ms slices so they notice
 * the stopping flag promptly. stop() joins the acceptor, shuts every socket down and joins the
 * connection threads; recording_server wraps a handler to keep a copy of every request.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakes::http {

namespace {

// A head that reaches this size without its blank line is rejected as bad.
constexpr std::size_t max_head = 64 * 1024;
constexpr std::size_t max_body = 256 * 1024 * 1024;
// The poll timeout of every loop, and so roughly how long a thread takes to notice stop().
constexpr int slice_ms = 50;

// ASCII case-insensitive comparison, used for header names.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A trailing "\r" is stripped too, in case a line ends in one.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// With repeated headers the first one wins.
std::optional<std::string> request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Shared by the server object and every connection thread; each thread holds a shared_ptr to it,
// so the state outlives any thread still finishing.
struct server::state : std::enable_shared_from_this<server::state> {
  handler on_request;
  SSL_CTX* tls = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  // Entries live in a std::list so a thread's pointer to its own entry stays valid while others
  // are added or erased. fd becomes -1 once closed; finished is set under the mutex when the
  // thread is done and may be joined.
  struct entry {
    int fd;
    std::thread thread;
    bool finished = false;
  };
  std::mutex mutex;
  std::list<entry> connections;

  void accept_loop();
  void serve(entry* self, int fd);

  // Closes the descriptor unless stop() or reset() did already.
  void release_fd(entry* self, bool abort) {
    // Holding the mutex keeps stop() from calling shutdown() on a descriptor that has just been
    // closed and perhaps reused.
    std::lock_guard lock(mutex);
    if (self->fd < 0) return;
    if (abort) {
      // Zero linger makes close() reset the connection instead of ending it gracefully.
      linger l{1, 0};
      setsockopt(self->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(self->fd);
    self->fd = -1;
  }
};

namespace {

class conn final : public connection {
 public:
  conn(server::state& st, server::state::entry* self, int fd, SSL* ssl) : st_(st), self_(self), fd_(fd), ssl_(ssl) {}

  bool write(std::string_view bytes) override {
    if (dead_) return false;
    while (!bytes.empty()) {
      long n;
      if (ssl_) {
        // SSL_write takes an int length, so each call sends at most 1 MiB.
        n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      } else {
        n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      // Any failed or zero write marks the connection dead; later writes then fail at once without
      // touching the socket.
      if (n <= 0) {
        dead_ = true;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool write_chunk(std::string_view bytes) override {
    // Through TLS the copy is small beside the encryption.
    if (ssl_) return write(chunk(bytes));
    char head[32];
    const int length = std::snprintf(head, sizeof head, "%zx\r\n", bytes.size());
    // Three pieces: hex size line, data, CRLF; empty data gives "0\r\n\r\n", the final chunk.
    const std::string_view pieces[] = {{head, static_cast<std::size_t>(length)}, bytes, "\r\n"};
    iovec parts[3];
    std::size_t part = 0;
    std::size_t offset = 0;  // into pieces[part]
    while (!dead_ && part < 3) {
      int count = 0;
      for (std::size_t i = part; i < 3; ++i, ++count) {
        const std::size_t skip = i == part ? offset : 0;
        parts[count] = {const_cast<char*>(pieces[i].data() + skip), pieces[i].size() - skip};
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        dead_ = true;
        break;
      }
      offset += static_cast<std::size_t>(n);
      while (part < 3 && offset >= pieces[part].size()) offset -= pieces[part++].size();
    }
    return !dead_;
  }

  void reset() override {
    dead_ = true;
    st_.release_fd(self_, true);
  }

  bool stopping() const override { return st_.stopping.load(); }

  bool dead() const { return dead_; }

  // Non-blocking check: a hangup flag means closed, pending data means open, and a peek of zero
  // bytes means the peer ended the stream.
  bool peer_closed() override {
    if (dead_) return true;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  // Reads some bytes into out; false at the end, on an error or at stop.
  bool read_some(std::string& out) {
    char buf[16384];
    for (;;) {
      if (dead_ || st_.stopping.load()) return false;
      // Bytes TLS has already decrypted are not visible to poll, so the poll is skipped while
      // SSL_pending reports some.
      if (!ssl_ || SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, slice_ms);
        if (r == 0) continue;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
      }
      long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && !ssl_ && errno == EINTR) continue;
      if (n <= 0) return false;
      out.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

 private:
  server::state& st_;
  server::state::entry* self_;
  int fd_;
  SSL* ssl_;
  bool dead_ = false;
};

// Parses one request from the front of pending; nullopt until it is complete.
// Sets bad on a request that cannot be read.
std::optional<request> take_request(std::string& pending, bool& bad) {
  // Nothing is consumed until the whole head and body are there; bad is set only when the head
  // grows past max_head without ending.
  const auto end = pending.find("\r\n\r\n");
  if (end == std::string::npos) {
    bad = pending.size() > max_head;
    return std::nullopt;
  }
  request req;
  std::string_view head(pending.data(), end);
  auto line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  // The target runs from the first to the last space, so it may itself contain spaces; a line with
  // one space or none is bad.
  auto sp2 = first.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) {
    bad = true;
    return std::nullopt;
  }
  req.method.assign(first.substr(0, sp1));
  req.target.assign(first.substr(sp1 + 1, sp2 - sp1 - 1));
  req.version.assign(first.substr(sp2 + 1));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
    auto colon = line.find(':');
    // Header lines without a colon are skipped.
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  std::size_t length = 0;
  if (auto cl = req.header("Content-Length")) {
    // A non-numeric length reads as 0, meaning no body.
    length = std::strtoull(cl->c_str(), nullptr, 10);
    if (length > max_body) {
      bad = true;
      return std::nullopt;
    }
  }
  if (pending.size() < end + 4 + length) return std::nullopt;
  req.body = pending.substr(end + 4, length);
  // Only this request's bytes are erased, so a pipelined next request stays at the front of
  // pending.
  pending.erase(0, end + 4 + length);
  return req;
}

}  // namespace

void server::state::serve(entry* self, int fd) {
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd);
    // A failed handshake closes the socket without any request reaching the handler.
    if (SSL_accept(ssl) <= 0) {
      SSL_free(ssl);
      release_fd(self, false);
      return;
    }
  }
  {
    // The connection lives in an inner scope so it is gone before its SSL object is freed.
    conn c(*this, self, fd, ssl);
    std::string pending;
    bool keep = true;
    while (keep && !stopping.load()) {
      bool bad = false;
      // Parsing comes before reading because pending may already hold a further request.
      auto req = take_request(pending, bad);
      if (bad) break;
      if (!req) {
        if (!c.read_some(pending)) break;
        continue;
      }
      // The handler's return value decides keep-alive; a write failure or reset ends the
      // connection as well.
      keep = on_request(*req, c) && !c.dead();
    }
    // After a reset the socket may already be closed, so the TLS close notice is only sent on a
    // live connection.
    if (ssl && !c.dead()) SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  release_fd(self, false);
}

void server::state::accept_loop() {
  while (!stopping.load()) {
    pollfd p{listen_fd, POLLIN, 0};
    int r = ::poll(&p, 1, slice_ms);
    if (r <= 0) continue;
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    // Finished threads are reaped only when a new connection arrives, under the same mutex that
    // guards the list.
    std::lock_guard lock(mutex);
    // Reap connections that have ended.
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->finished) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    // Checked again under the mutex so no thread is started once stop() has begun.
    if (stopping.load()) {
      ::close(fd);
      break;
    }
    connections.push_back(entry{fd, {}, false});
    entry* e = &connections.back();
    // The thread captures a shared_ptr to the state and a pointer to its own list entry.
    e->thread = std::thread([self = shared_from_this(), e, fd] {
      self->serve(e, fd);
      std::lock_guard lock(self->mutex);
      e->finished = true;
    });
  }
}

server::server(handler on_request, std::optional<tls_files> tls, int port, bool ipv6) : s_(std::make_shared<state>()) {
  s_->on_request = std::move(on_request);
  if (tls) {
    // SSL_write writes through the plain socket without MSG_NOSIGNAL, so with TLS a closed peer
    // must not raise SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    s_->tls = SSL_CTX_new(TLS_server_method());
    if (!s_->tls || SSL_CTX_use_certificate_chain_file(s_->tls, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s_->tls, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (s_->tls) SSL_CTX_free(s_->tls);
      throw std::runtime_error("cannot load the TLS certificate or key");
    }
  }
  s_->listen_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR only for a fixed port, so a restarted test can bind it again at once; port 0 lets
  // the kernel choose.
  if (port != 0 && s_->listen_fd >= 0) {
    int on = 1;
    setsockopt(s_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (ipv6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_addr = in6addr_loopback;
    addr->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *addr;
  }
  auto* addr = reinterpret_cast<sockaddr*>(&storage);
  // getsockname fills the address back in, which gives the chosen port when 0 was asked for.
  if (s_->listen_fd < 0 || ::bind(s_->listen_fd, addr, len) != 0 || ::listen(s_->listen_fd, 64) != 0 ||
      ::getsockname(s_->listen_fd, addr, &len) != 0) {
    if (s_->listen_fd >= 0) ::close(s_->listen_fd);
    if (s_->tls) SSL_CTX_free(s_->tls);
    throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
  }
  s_->port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  s_->acceptor = std::thread([s = s_.get()] { s->accept_loop(); });
}

server::~server() { stop(); }

int server::port() const { return s_->port; }

void server::stop() {
  // The exchange makes stop() run once; the destructor's call after an explicit stop() does
  // nothing.
  if (s_->stopping.exchange(true)) return;
  // Joining the acceptor first means no entry is added after this point.
  if (s_->acceptor.joinable()) s_->acceptor.join();
  ::close(s_->listen_fd);
  std::list<state::entry> left;
  {
    std::lock_guard lock(s_->mutex);
    for (auto& e : s_->connections)
      if (e.fd >= 0) ::shutdown(e.fd, SHUT_RDWR);
  }
  // The threads remove nothing from the list, so it can be walked unlocked.
  for (auto& e : s_->connections)
    if (e.thread.joinable()) e.thread.join();
  // All threads are joined by now, so clearing the list frees no entry still in use.
  s_->connections.clear();
  if (s_->tls) SSL_CTX_free(s_->tls);
  s_->tls = nullptr;
}

// Each header is a whole "Name: value" line; the blank line ending the head is added here.
std::string status_head(int code, std::string_view reason, const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "\r\n";
  return out;
}

std::string simple_response(int code, std::string_view reason, std::string_view body,
                            const std::vector<std::string>& headers) {
  auto all = headers;
  // Content-Length is always appended from the body's size.
  all.push_back("Content-Length: " + std::to_string(body.size()));
  return status_head(code, reason, all) + std::string(body);
}

std::string chunk(std::string_view bytes) {
  char size[32];
  // Chunked framing with a hex size: 255 bytes gives "ff\r\n", the bytes, then "\r\n".
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

recording_server::recording_server(handler on_request, std::optional<tls_files> tls)
    : on_request_(std::move(on_request)),
      server_(
          [this](const request& r, connection& c) {
            {
              std::lock_guard lock(mutex_);
              // The request is stored before the wrapped handler runs, so it is recorded even when
              // the handler ends the connection.
              seen_.push_back(r);
            }
            return on_request_(r, c);
          },
          std::move(tls)) {}

std::vector<request> recording_server::seen() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, safe to read while connection threads keep adding.
  return seen_;
}

}  // namespace fakes::http
