#pragma once
// The broker's web service, which answers instrument searches and serves the
// news page: "host" or "host:port" in the settings (an IPv6 address in
// brackets), read by the parser of every address the program connects to.

#include <QString>
#include <optional>
#include <string>

#include "platform/http/address.h"

namespace lumero {

struct WebHost {
  // Where requests go; no address when the setting cannot be used.
  platform::http::address where;
  // Why it cannot, as the user is told; empty when it can.
  QString refusal;
  // nullopt: the environment's proxy; an empty text: none.
  std::optional<std::string> proxy;
};
inline constexpr const char* kWebHostSetting = "WebHost";
inline constexpr const char* kBrokerWebHost = "www.orvane.ru";

// text: the setting, in the ANSI code page; an empty text is the broker's
// host. A text with anything but a host and a port from 1 to 65535 (a user
// name, a path, a '?' or '#') is refused, and the refusal shows it as
// AddressText does.
WebHost ParseWebHost(const std::string& text, std::optional<std::string> proxy = std::nullopt);

}  // namespace lumero
