// What the other end of a loopback connection left unread, as the system
// tells it: exactly the bytes sent and not yet read, whatever was sent and
// read in between; nothing for connections it cannot tell of.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/peer_unread.h"

namespace lumero::platform {
namespace {

// A connected loopback pair: the server's end (non-blocking) and the client's.
class loopback_pair {
 public:
  loopback_pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0)
      throw std::runtime_error("listen");
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) throw std::runtime_error("connect");
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Each send goes at once: no wait for the peer's late acknowledgement.
    const int on = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~loopback_pair() {
    if (client >= 0) ::close(client);
    ::close(server);
  }
  int server = -1, client = -1;
};

// Waits until the bytes sent have reached the peer, as the peer counts them.
void settle(int peer, std::size_t expected) {
  for (int i = 0; i < 1000; ++i) {
    int arrived = 0;
    if (::ioctl(peer, FIONREAD, &arrived) == 0 && static_cast<std::size_t>(arrived) == expected) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(PeerUnread, IsWhatWasSentAndNotYetReadAtEveryStep) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  loopback_pair pair;
  peer_unread peers;
  std::size_t unread = 0;
  ASSERT_EQ(peers.of(pair.server), std::optional<std::size_t>(0));
  std::string chunk(4000, 'q');
  char sink[4000];
  for (int step = 0; step < 200; ++step) {
    if (random() % 2 == 0 && unread < 30000) {
      const std::size_t n = 1 + random() % chunk.size();
      ASSERT_EQ(::send(pair.server, chunk.data(), n, 0), static_cast<ssize_t>(n));
      unread += n;
      settle(pair.client, unread);
    } else if (unread > 0) {
      const std::size_t n = 1 + random() % std::min(unread, sizeof sink);
      ASSERT_EQ(::recv(pair.client, sink, n, MSG_WAITALL), static_cast<ssize_t>(n));
      unread -= n;
    }
    ASSERT_EQ(peers.of(pair.server), std::optional<std::size_t>(unread)) << "step " << step;
  }
}

TEST(PeerUnread, TellsNothingOfConnectionsItCannotSee) {
  peer_unread peers;
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  EXPECT_EQ(peers.of(ends[0]), std::nullopt) << "not a TCP connection";
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(peers.of(-1), std::nullopt) << "no socket";

  loopback_pair pair;
  ::close(pair.client);
  pair.client = -1;
  // The peer's socket is gone (or closing, with nothing unread): never a false count.
  const std::optional<std::size_t> left = peers.of(pair.server);
  EXPECT_TRUE(!left || *left == 0);
}

}  // namespace
}  // namespace lumero::platform
