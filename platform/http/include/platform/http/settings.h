#pragma once
// What every request of one HTTP session shares.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace lumero::platform::http {

struct settings {
  std::string user_agent;
  // Gives up on a connection that is not made within this time.
  std::chrono::milliseconds connect_timeout{5000};
  // Fails a request that receives nothing for this long (headers or body);
  // a stream that keeps delivering is never cut.
  std::chrono::milliseconds receive_timeout{300000};

  // nullopt: the environment's proxy (http_proxy, https_proxy, no_proxy);
  // an empty text: no proxy; otherwise the proxy's URL.
  std::optional<std::string> proxy;

  // TLS peers are verified against the system's authorities, or against this
  // PEM file when it is set.
  std::string ca_file;
  // Explicit opt-in: accepts any certificate and any host name.
  bool insecure = false;

  // Upper bound of received bytes held for the reader; the transfer pauses
  // while it is full.
  std::size_t receive_buffer = 256 * 1024;
};

}  // namespace lumero::platform::http
