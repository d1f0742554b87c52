#include "web_host.h"

#include "server_list.h"

namespace lumero {

WebHost ParseWebHost(const std::string& text, std::optional<std::string> proxy) {
  namespace http = platform::http;
  const std::string written = text.empty() ? std::string(kBrokerWebHost) : text;
  http::parsed_address parsed = http::parse_web_host(written);
  WebHost host;
  host.where = std::move(parsed.where);
  host.proxy = std::move(proxy);
  if (parsed.problem != http::address_problem::none) {
    std::string shown = http::shown_address(written, parsed.problem);
    // Cut as the status texts cut a server's address, so that the reason stays in view; "\x85" is "…" in
    // either ANSI code page.
    if (shown.size() > kMaxShownAddress) shown = shown.substr(0, kMaxShownAddress - 1) + "\x85";
    host.refusal = "Cannot use web host " + shown + ": " + parsed.reason;
  }
  return host;
}

}  // namespace lumero
