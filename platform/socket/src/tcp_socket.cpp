/*
 * Thin wrappers over the POSIX socket calls for non-blocking IPv4 TCP. Failures come back through
 * the return value and, where one is taken, an error pointer that may be null. Receive, send and
 * poll retry on EINTR. Every socket made here, created or accepted, is non-blocking and closed on
 * exec.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace lumero::platform {

namespace {

void set_error(int* error, int code) noexcept {
  if (error != nullptr) *error = code;
}

}  // namespace

socket_handle tcp_socket(int* error) noexcept {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) set_error(error, errno);
  return s < 0 ? invalid_socket : s;
}

bool bind_socket(socket_handle socket, const std::string& address, std::uint16_t port, int* error) noexcept {
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  // inet_pton takes only dotted IPv4 text, so a name such as localhost gives EINVAL.
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    set_error(error, EINVAL);
    return false;
  }
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    set_error(error, errno);
    return false;
  }
  return true;
}

bool listen_socket(socket_handle socket, int* error) noexcept {
  if (::listen(socket, SOMAXCONN) != 0) {
    set_error(error, errno);
    return false;
  }
  return true;
}

std::uint16_t local_port(socket_handle socket) noexcept {
  sockaddr_in where{};
  socklen_t size = sizeof where;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&where), &size) != 0) return 0;
  return ntohs(where.sin_port);
}

socket_handle accept_socket(socket_handle listener, peer_address* peer, accept_failure* why) noexcept {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    // errno is read right after accept4, before any other call can change it.
    if (why != nullptr) {
      *why = errno == EAGAIN || errno == EWOULDBLOCK ? accept_failure::none_waiting
             : errno == EMFILE || errno == ENFILE    ? accept_failure::no_descriptor
                                                     : accept_failure::other;
    }
    return invalid_socket;
  }
  if (peer != nullptr) *peer = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
  return s;
}

io_result receive_some(socket_handle socket, void* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, size, 0);
    if (n > 0) return {io_status::done, static_cast<std::size_t>(n)};
    // A zero-byte result means an orderly close, so a buffer of size 0 also reports closed.
    if (n == 0) return {io_status::closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {io_status::would_block, 0};
    return {io_status::failed, 0};
  }
}

io_result send_some(socket_handle socket, const void* data, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
    // A zero-byte send returns done with 0 bytes. When the peer has gone, MSG_NOSIGNAL turns
    // SIGPIPE into failed.
    if (n >= 0) return {io_status::done, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {io_status::would_block, 0};
    return {io_status::failed, 0};
  }
}

bool set_send_buffer(socket_handle socket, int bytes) noexcept {
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

std::size_t unacknowledged_bytes(socket_handle socket) noexcept {
  int queued = 0;
  // On Linux, SIOCOUTQ gives the queued bytes not yet acknowledged. A failure or a negative value
  // reads as 0.
  if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void shutdown_socket(socket_handle socket) noexcept {
  if (socket != invalid_socket) ::shutdown(socket, SHUT_RDWR);
}

void close_socket(socket_handle socket) noexcept {
  if (socket != invalid_socket) ::close(socket);
}

void reset_socket(socket_handle socket) noexcept {
  if (socket == invalid_socket) return;
  // Linger on with zero seconds makes the close discard unsent data and send a reset.
  const linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close_socket(socket);
}

int poll_sockets(poll_entry* entries, std::size_t count, int timeout_ms) noexcept {
  // Entries and pollfds keep the same order, so results map back by index.
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i)
    fds[i] = {entries[i].socket, static_cast<short>(POLLIN | (entries[i].want_write ? POLLOUT : 0)), 0};
  int ready;
  do {
    // An interrupted poll restarts with the full timeout, so the total wait can exceed timeout_ms.
    ready = ::poll(fds.data(), fds.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    // A hang-up or error counts as readable, so the next receive_some reports closed or failed.
    entries[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (fds[i].revents & POLLOUT) != 0;
  }
  return ready;
}

}  // namespace lumero::platform
