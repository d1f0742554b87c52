#pragma once
// The broker's web service, which answers instrument searches and serves the
// news page: "host" or "host:port" in the settings.

#include <optional>
#include <string>

namespace lumero {

struct WebHost {
  std::string host;
  int port = 80;
  // nullopt: the environment's proxy; an empty text: none.
  std::optional<std::string> proxy;
};
inline constexpr const char* kWebHostSetting = "WebHost";
inline constexpr const char* kBrokerWebHost = "www.orvane.ru";

// A text without a valid port after its last ':' is a host name alone; an
// empty text is the broker's host.
WebHost ParseWebHost(const std::string& text);

}  // namespace lumero
