#pragma once
// Non-blocking IPv4 TCP sockets and a readiness poll over any number of them.
// Failing calls return an error code: the operating system's error number.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumero::platform {

using socket_handle = int;
inline constexpr socket_handle invalid_socket = -1;

// A new TCP socket, non-blocking; invalid_socket and error set on failure.
socket_handle tcp_socket(int* error) noexcept;

// Binds to address ("127.0.0.1", "0.0.0.0") and port (0 picks a free one),
// with address reuse so that a listener closed a moment ago does not block it.
bool bind_socket(socket_handle socket, const std::string& address, std::uint16_t port, int* error) noexcept;

// Listens with the system's largest backlog.
bool listen_socket(socket_handle socket, int* error) noexcept;

// The port the socket is bound to; 0 on failure.
std::uint16_t local_port(socket_handle socket) noexcept;

struct peer_address {
  std::uint32_t ipv4;  // host order
  std::uint16_t port;
};

// Why accept_socket gave no connection.
enum class accept_failure {
  none_waiting,
  no_descriptor,  // the process or the system has no descriptor left for it
  other,
};

// A pending connection as a non-blocking socket; invalid_socket when none is
// waiting or on error, and then why in *why when it is given.
socket_handle accept_socket(socket_handle listener, peer_address* peer, accept_failure* why = nullptr) noexcept;

enum class io_status {
  done,         // some bytes moved
  would_block,  // nothing to read, or no room to send, now
  closed,       // the peer closed the connection in order (receive only)
  failed,       // the connection broke (reset, ...)
};

struct io_result {
  io_status status;
  std::size_t bytes;
};

io_result receive_some(socket_handle socket, void* buffer, std::size_t size) noexcept;
// Never raises a signal when the peer has gone.
io_result send_some(socket_handle socket, const void* data, std::size_t size) noexcept;

// Holds the system's send buffer of a connected socket to about bytes (the
// system counts its own bookkeeping in it too), instead of letting it grow
// with the connection.
bool set_send_buffer(socket_handle socket, int bytes) noexcept;
// The bytes the system holds to send on the socket that the peer has not
// acknowledged yet; 0 when it cannot tell.
std::size_t unacknowledged_bytes(socket_handle socket) noexcept;

void shutdown_socket(socket_handle socket) noexcept;
void close_socket(socket_handle socket) noexcept;
// Closes with a reset: what the system still holds to send is thrown away at
// once, and the peer sees the connection broken.
void reset_socket(socket_handle socket) noexcept;

struct poll_entry {
  socket_handle socket;
  bool want_write;   // readability is always asked for
  bool readable;     // out: data, a connection, an orderly close or an error is waiting
  bool writable;     // out
};

// Waits up to timeout_ms (0: only looks) for any entry to be ready. The number
// of ready entries; -1 on failure.
int poll_sockets(poll_entry* entries, std::size_t count, int timeout_ms) noexcept;

}  // namespace lumero::platform
