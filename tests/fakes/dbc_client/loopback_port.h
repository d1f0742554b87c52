#pragma once
// A port on 127.0.0.1 held by a bound socket for as long as it lives: released,
// it is free for a server under test to take; listening, it shows a port in use.

#include <cstdint>

namespace fakes {

class loopback_port {
 public:
  // Throws std::runtime_error when no port can be had.
  explicit loopback_port(bool listen = false);
  ~loopback_port();
  loopback_port(const loopback_port&) = delete;
  loopback_port& operator=(const loopback_port&) = delete;

  std::uint16_t port() const { return port_; }
  // Lets the port go (a server may take it next).
  void release();

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace fakes
