#include "loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace fakes {

loopback_port::loopback_port(bool listen) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  // Any failing step releases the socket before the throw, since no destructor runs for a
  // constructor that throws.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      (listen && ::listen(socket_, 4) != 0) || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    release();
    throw std::runtime_error("cannot hold a loopback port");
  }
  port_ = ntohs(at.sin_port);
}

loopback_port::~loopback_port() { release(); }

void loopback_port::release() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

}  // namespace fakes
