/*
 * Finds how many bytes the local peer of a loopback TCP connection holds unread. It asks the
 * kernel's sock_diag netlink service for the socket whose ends mirror ours. One non-blocking
 * netlink socket, opened by the constructor, serves every query. Each query carries a fresh
 * sequence number, so its answer can be told apart from stale ones.
 */
#include "platform/peer_unread.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace lumero::platform {

namespace {

bool loopback(const sockaddr_in& address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

bool ends_of(socket_handle socket, sockaddr_in* local, sockaddr_in* peer) {
  socklen_t size = sizeof *local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(local), &size) != 0 || local->sin_family != AF_INET)
    return false;
  size = sizeof *peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(peer), &size) != 0 || peer->sin_family != AF_INET)
    return false;
  return loopback(*local) && loopback(*peer);
}

}  // namespace

peer_unread::peer_unread() noexcept
    : query_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG)) {}

peer_unread::~peer_unread() {
  if (query_ >= 0) ::close(query_);
}

std::optional<std::size_t> peer_unread::of(socket_handle socket) noexcept {
  sockaddr_in local{}, peer{};
  if (query_ < 0 || !ends_of(socket, &local, &peer)) return std::nullopt;

  // The peer's own socket: its source is our destination and the other way round.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.header.nlmsg_seq = ++sequence_;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state is asked for, so the peer's socket is found whatever state it is in.
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = peer.sin_port;
  ask.request.id.idiag_dport = local.sin_port;
  ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  // With no cookie given, the kernel matches on addresses and ports alone.
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl system{};
  system.nl_family = AF_NETLINK;
  if (::sendto(query_, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&system), sizeof system) !=
      static_cast<ssize_t>(sizeof ask))
    return std::nullopt;

  // The system answers within the send; answers to earlier questions that
  // were left unread are passed over.
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    const ssize_t got = ::recv(query_, answer, sizeof answer, MSG_DONTWAIT);
    // An empty queue or an error ends the search without waiting.
    if (got <= 0) return std::nullopt;
    int left = static_cast<int>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != ask.header.nlmsg_seq) continue;
      // An error or done message for this query, or one too short for a diagnostic record, means
      // there is no answer.
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
      inet_diag_msg found;
      std::memcpy(&found, NLMSG_DATA(message), sizeof found);
      // The ports are checked again before idiag_rqueue, the peer's receive queue, is returned as
      // the count.
      if (found.id.idiag_sport != peer.sin_port || found.id.idiag_dport != local.sin_port) return std::nullopt;
      return found.idiag_rqueue;
    }
  }
}

}  // namespace lumero::platform
