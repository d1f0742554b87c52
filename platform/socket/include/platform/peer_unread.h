#pragma once
// How many bytes the other end of a connection on this computer has received
// and not read yet: the system keeps both ends, and tells. A server that
// sends to local programs sees by it which of them read what it sends.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/tcp_socket.h"

namespace lumero::platform {

class peer_unread {
 public:
  peer_unread() noexcept;
  ~peer_unread();
  peer_unread(const peer_unread&) = delete;
  peer_unread& operator=(const peer_unread&) = delete;

  // The bytes waiting unread at the peer of a connected IPv4 loopback
  // socket; nothing when the system cannot tell (another kind of
  // connection, a peer gone, no such service). Never blocks.
  std::optional<std::size_t> of(socket_handle socket) noexcept;

 private:
  int query_ = -1;  // the system's socket-diagnostics service
  std::uint32_t sequence_ = 0;
};

}  // namespace lumero::platform
